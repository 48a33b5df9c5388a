#pragma once

#include "platform/windowsystem.h"
#include "win32desktop.h"

#include <vector>

namespace brindle::platform::win32 {

// Windows' top-level windows. A window's application names are its executable's file
// name with and without ".exe". The focus rank is the Z order, topmost highest: Windows
// puts a window on top of the others when it is activated, so the order is the order of
// activation for every window but those kept always on top.
class Win32WindowSystem final : public WindowSystem {
public:
    // `routes`: the ways to the foreground, tried in this order until one works.
    explicit Win32WindowSystem(Desktop &desktop, std::vector<Route> routes = {
                                                     Route::Plain, Route::AttachInput, Route::InputFirst});

    std::vector<WindowInfo> openWindows() override;
    bool isMinimized(WindowId window) override;
    bool isMaximized(WindowId window) override;
    Result restore(WindowId window, bool maximized) override;
    Result raise(WindowId window) override;
    Result waitForFocus(WindowId window, std::chrono::milliseconds timeout) override;
    void setKeepAbove(WindowId window, bool above) override;

private:
    Desktop &m_desktop;
    std::vector<Route> m_routes;
};

} // namespace brindle::platform::win32
