#pragma once

#include "platform/result.h"
#include "platform/windowsystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brindle::platform {

// Brindle Deck's GNOME Shell extension (assets/gnome-shell), reached over the session
// bus. GNOME lets no ordinary program list, raise or type into other programs' windows;
// the shell can, and the extension lends the program exactly that. Every call waits at
// most a second for the shell; a call that gets no answer reports nothing.
//
// A D-Bus client of our own on libdbus: the platform layer has no Qt, and libdbus is the
// reference client library, on every desktop that runs Qt (QtDBus loads it). Our calls
// are few and synchronous, which its blocking calls fit.
class GnomeShell final {
public:
    enum class Status {
        Ready,
        NoSessionBus,      // no D-Bus session bus to reach the shell on
        NoShell,           // no GNOME Shell on the session bus
        ExtensionMissing,  // the shell answers, our extension does not
        ExtensionOutdated, // the extension speaks another version of the interface
        NotAllowed,        // the extension was set up for another Brindle Deck program
    };
    // The extension's id, as GNOME names it.
    static const char *const ExtensionUuid;
    // The command that sets the extension up for the user who runs it.
    static const char *const SetupCommand;
    // The version of the interface this program speaks.
    static constexpr std::uint32_t InterfaceVersion = 2;

    // Connects to the session bus and asks the extension for its version. The object is
    // there for every status but NoSessionBus.
    static std::unique_ptr<GnomeShell> open(Status &status);
    // What a user must do once for a status other than Ready, in one or two sentences
    // with the command to run.
    static std::string advice(Status status);

    ~GnomeShell();
    GnomeShell(const GnomeShell &) = delete;
    GnomeShell &operator=(const GnomeShell &) = delete;

    Status status();
    // Whether the shell runs the extension built with this program. After an update the
    // shell keeps the copy it loaded at login until the user logs in again; an older copy
    // that speaks this interface still works, without what changed since.
    bool runsOwnBuild();
    // What to do about an extension that is not this program's own build.
    static std::string otherBuildAdvice();

    struct Window final {
        WindowId id = 0;
        std::string title;
        // The program's names: the X11 WM_CLASS instance and class, a Wayland app id.
        std::vector<std::string> appIds;
        std::uint32_t pid = 0;
        bool minimized = false, maximized = false;
        // When it last got the focus, as a count of the shell's; 0 when not since the
        // extension was enabled.
        std::uint32_t focusOrder = 0;
    };
    // Bottom to top of the stack.
    std::optional<std::vector<Window>> windows();

    struct Focus final {
        WindowId window = 0;
        bool keysReachIt = false; // no overview, menu or modal dialog of the shell's own
        bool takesText = false;   // a text field of the window takes input-method text
    };
    std::optional<Focus> focus();

    // Fails with WindowGone when the shell knows no such window, with ConnectionLost when
    // it does not answer.
    Result activate(WindowId window, bool maximize);
    // Keeps the calling program's own windows above the others, or not.
    bool setKeepAbove(bool above);

    struct Keymap final {
        std::string layouts, variants, options;
        std::uint32_t group = 0;
        bool capsLock = false, numLock = false;
    };
    std::optional<Keymap> keymap();

    // A key event (an X key code), or text: committed through the input method where the
    // window's text field takes that, else put on the clipboard for the paste keys that
    // follow it (PasteKey steps, which count only then). The user's clipboard text comes
    // back at the end of the call; a clipboard holding more than text is left alone, and
    // the call stops there.
    struct Step final {
        enum Kind : std::uint8_t { Key = 0, Text = 1, PasteKey = 2 };
        Kind kind = Key;
        std::uint32_t keycode = 0;
        bool pressed = false;
        std::string text;
    };
    struct Typed final {
        std::uint32_t done = 0;            // steps typed
        std::uint32_t first = 0, last = 0; // event times, the clock's milliseconds
    };
    // Types into `window` while it has the focus; the shell checks that before each step.
    std::optional<Typed> type(WindowId window, const std::vector<Step> &steps);

    struct Native;

private:
    explicit GnomeShell(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

} // namespace brindle::platform
