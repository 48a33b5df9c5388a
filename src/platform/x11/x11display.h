#pragma once

#include <memory>

namespace brindle::platform {

// One connection to an X server, closed when the object goes. The Xlib side is kept in
// the .cpp files so that no Xlib name leaks into code that also includes Qt.
class X11Display final {
public:
    // nullptr when no display can be opened (no DISPLAY, or the server refuses us).
    // `name` as for XOpenDisplay: nullptr means $DISPLAY.
    static std::unique_ptr<X11Display> open(const char *name = nullptr);

    ~X11Display();
    X11Display(const X11Display &) = delete;
    X11Display &operator=(const X11Display &) = delete;

    struct Native; // defined in x11native_p.h, for this folder's .cpp files only
    Native &native() const { return *m_native; }

private:
    explicit X11Display(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

} // namespace brindle::platform
