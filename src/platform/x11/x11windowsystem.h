#pragma once

#include "platform/windowsystem.h"

#include <memory>

namespace brindle::platform {

class X11Display;

// The desktop through Xlib: EWMH requests when a window manager runs, plain core
// requests on a bare server. The display must outlive it. A window that vanishes while
// we use it is no error: the calls then do nothing, or report false or nothing found.
class X11WindowSystem final : public WindowSystem {
public:
    explicit X11WindowSystem(X11Display &display);
    ~X11WindowSystem() override;
    X11WindowSystem(const X11WindowSystem &) = delete;
    X11WindowSystem &operator=(const X11WindowSystem &) = delete;

    WindowId findWindowByTitle(std::string_view title) override;
    std::vector<std::string> topLevelTitles() override;
    bool isMinimized(WindowId window) override;
    bool isMaximized(WindowId window) override;
    void restore(WindowId window, bool maximized) override;
    void raise(WindowId window) override;
    bool waitForFocus(WindowId window, std::chrono::milliseconds timeout) override;
    void setKeepAbove(WindowId window, bool above) override;

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

} // namespace brindle::platform
