#pragma once

#include <memory>

namespace brindle::platform {

// One connection of our own to the Wayland compositor, beside the toolkit's, with the
// globals the backend uses: the seat, the foreign-toplevel manager (every window, its
// title and state) and the virtual-keyboard manager. Closed when the object goes. The
// wayland-client side is kept in the .cpp files of this folder.
class WaylandConnection final {
public:
    // nullptr when no compositor answers (no WAYLAND_DISPLAY, or it refuses us).
    // `name` as for wl_display_connect: nullptr means $WAYLAND_DISPLAY.
    static std::unique_ptr<WaylandConnection> open(const char *name = nullptr);

    ~WaylandConnection();
    WaylandConnection(const WaylandConnection &) = delete;
    WaylandConnection &operator=(const WaylandConnection &) = delete;

    // Whether the compositor lets us see other programs' windows, and type into them.
    bool canFindWindows() const;
    bool canType() const;

    // The connection's socket, readable when the compositor has sent something. Events
    // pile up there while we are idle (every title change of every window): whoever
    // runs the program's event loop calls dispatch() when it is readable, or the
    // compositor drops us once its buffer for us is full.
    int fd() const;
    // Reads and handles what has arrived, without waiting. False once the connection is
    // broken (the compositor went away).
    bool dispatch();

    struct Native; // defined in waylandnative_p.h, for this folder's .cpp files only
    Native &native() const { return *m_native; }

private:
    explicit WaylandConnection(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

} // namespace brindle::platform
