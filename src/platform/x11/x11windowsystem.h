#pragma once

#include "platform/windowsystem.h"

#include <memory>

namespace brindle::platform {

class X11Display;

// The desktop through Xlib: EWMH requests when a window manager runs, plain core
// requests on a bare server. The display must outlive it. A window that vanishes while
// we use it is no error: the calls then do nothing, or report false, nothing found or
// the window gone.
//
// Focus order: under a window manager, every window it made active
// (_NET_ACTIVE_WINDOW) since we started, the latest first; below those, the windows
// never seen active, the top-most of the window manager's stacking order first. On a
// bare server, the window that holds the focus when we look, then the top-most. The
// active window is followed as it changes when `dispatch()` runs whenever the
// connection has something to read; otherwise it is looked at only when asked.
class X11WindowSystem final : public WindowSystem {
public:
    explicit X11WindowSystem(X11Display &display);
    ~X11WindowSystem() override;
    X11WindowSystem(const X11WindowSystem &) = delete;
    X11WindowSystem &operator=(const X11WindowSystem &) = delete;

    // The connection's file descriptor, to watch for reading.
    int fd() const;
    // Takes in what the server sent about the active window: call it when the descriptor
    // can be read, and before the program waits for events (a call of ours may have read
    // events off the connection, which the descriptor then no longer shows). Cheap when
    // nothing came.
    void dispatch();

    std::vector<WindowInfo> openWindows() override;
    bool isMinimized(WindowId window) override;
    bool isMaximized(WindowId window) override;
    Result restore(WindowId window, bool maximized) override;
    Result raise(WindowId window) override;
    Result waitForFocus(WindowId window, std::chrono::milliseconds timeout) override;
    void setKeepAbove(WindowId window, bool above) override;

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

} // namespace brindle::platform
