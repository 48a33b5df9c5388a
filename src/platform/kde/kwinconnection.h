#pragma once

#include <memory>
#include <optional>
#include <string>

namespace brindle::platform {

// One connection of our own to KWin, beside the toolkit's, with the globals the KDE
// backend uses: the seat and its keyboard (the keymap KWin types with), the Plasma window
// management (every window, its title, app id and state) and fake input. KWin offers the
// last two only to programs whose installed desktop entry asks for them; see
// missingGrant(). Closed when the object goes.
class KWinConnection final {
public:
    // nullptr when no compositor answers. `name` as for wl_display_connect.
    static std::unique_ptr<KWinConnection> open(const char *name = nullptr);

    ~KWinConnection();
    KWinConnection(const KWinConnection &) = delete;
    KWinConnection &operator=(const KWinConnection &) = delete;

    // Whether the compositor is KWin: it offers globals only KWin has, granted or not.
    bool isKWin() const;
    bool canFindWindows() const;
    bool canType() const;
    // What KWin withholds from us, and how to get it, in one line; empty when nothing is.
    std::string missingGrant() const;

    // A variable of KWin's own environment (where it keeps its settings, the keyboard
    // layout it was told to use), as it was when KWin started; nothing when it has none or
    // it cannot be read.
    std::optional<std::string> compositorVariable(const char *name) const;
    // The folder KWin reads its settings from.
    std::string compositorConfigHome() const;

    // As for WaylandConnection: readable when KWin has sent something; dispatch() handles
    // it without waiting, false once the connection is broken.
    int fd() const;
    bool dispatch();

    struct Native; // defined in kwinnative_p.h, for this folder's .cpp files only
    Native &native() const { return *m_native; }

private:
    explicit KWinConnection(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

} // namespace brindle::platform
