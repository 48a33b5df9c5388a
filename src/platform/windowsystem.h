#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::platform {

// Opaque handle of a top-level window; 0 means no window.
using WindowId = std::uint64_t;

// What the program needs of the desktop's window manager. Titles are UTF-8.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // A top-level window whose whole title equals `title`, or 0. When several match,
    // any one of them. Never one of this program's own windows.
    virtual WindowId findWindowByTitle(std::string_view title) = 0;

    // Titles of all top-level windows but this program's own (for diagnostics and the
    // configuration's choices).
    virtual std::vector<std::string> topLevelTitles() = 0;

    virtual bool isMinimized(WindowId window) = 0;
    // Whether the window was maximised when it was minimised (or is maximised now).
    virtual bool isMaximized(WindowId window) = 0;

    // Brings a minimised window back, maximised or in its normal state, and activates it.
    virtual void restore(WindowId window, bool maximized) = 0;
    // Raises a visible window above the others and asks for it to be activated.
    virtual void raise(WindowId window) = 0;

    // Waits until the keyboard focus is inside `window`, for at most `timeout`.
    virtual bool waitForFocus(WindowId window, std::chrono::milliseconds timeout) = 0;

    // Keeps one of our own windows above the others, or not, without activating it.
    virtual void setKeepAbove(WindowId window, bool above) = 0;
};

} // namespace brindle::platform
