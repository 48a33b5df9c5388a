#pragma once

#include "result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::platform {

// Opaque handle of a top-level window; 0 means no window.
using WindowId = std::uint64_t;

// One top-level window as the desktop describes it. Texts are UTF-8.
struct WindowInfo final {
    WindowId id = 0;
    std::string title; // may be empty
    // The names of the program the window belongs to, as the desktop gives them: the
    // instance and the class of X11's WM_CLASS, a Wayland app id. No empty names.
    std::vector<std::string> appIds;
    // When the window last had the keyboard focus, as an order: of two windows, the one
    // focused later has the larger rank. Windows the backend has not seen focused rank
    // below all the others, in an order of the backend's (its class says which). No two
    // windows of one list share a rank.
    std::uint64_t focusRank = 0;
};

// What the program needs of the desktop's window manager. Titles are UTF-8.
//
// A backend implements `openWindows()` and the calls on one window; finding the target is
// done over the list, by the program, for every way a target can be named.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Every top-level window but this program's own, in no particular order. A window
    // of ours must never be in it, whatever its title or app id: typing into our own bar
    // would press its buttons.
    virtual std::vector<WindowInfo> openWindows() = 0;

    // The window whose whole title equals `title`; of several, the one that had the
    // focus last. 0 when none does, and always for the empty title (untitled helper
    // windows are no target).
    WindowId findWindowByTitle(std::string_view title);

    virtual bool isMinimized(WindowId window) = 0;
    // Whether the window was maximised when it was minimised (or is maximised now).
    virtual bool isMaximized(WindowId window) = 0;

    // The activation calls fail with the cause the backend can tell: WindowGone when the
    // window has closed, ConnectionLost when the display server or compositor went away,
    // KeyboardGrabbed when the window has the focus but keys would not reach it, FocusLost
    // when the focus did not come (or left), Other for anything else. A request the desktop
    // takes without a word succeeds: only the wait for the focus shows whether it worked.

    // Brings a minimised window back, maximised or in its normal state, and activates it.
    virtual Result restore(WindowId window, bool maximized) = 0;
    // Raises a visible window above the others and asks for it to be activated.
    virtual Result raise(WindowId window) = 0;

    // Waits until the keyboard focus is inside `window`, for at most `timeout`.
    virtual Result waitForFocus(WindowId window, std::chrono::milliseconds timeout) = 0;

    // Keeps one of our own windows above the others, or not, without activating it.
    virtual void setKeepAbove(WindowId window, bool above) = 0;
};

// Of `windows`, the one `matches` accepts that had the focus last; 0 when it accepts none.
// Whatever names the target, this is how one of several windows is chosen.
WindowId mostRecentlyFocused(const std::vector<WindowInfo> &windows,
                             const std::function<bool(const WindowInfo &)> &matches);

} // namespace brindle::platform
