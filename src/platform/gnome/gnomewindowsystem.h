#pragma once

#include "platform/windowsystem.h"

#include <string>

namespace brindle::platform {

class GnomeShell;

// The desktop of a GNOME Shell Wayland session, through our Shell extension (see
// GnomeShell), which must outlive it. Native Wayland and XWayland windows alike. Windows
// whose app id is `ownAppId`, or that belong to this process, are ours and never found.
//
// Focus order: the windows in the order they got the focus since the shell enabled our
// extension (at login, as a rule); below those, the windows never seen focused, the
// top-most first.
class GnomeWindowSystem final : public WindowSystem {
public:
    GnomeWindowSystem(GnomeShell &shell, std::string ownAppId);
    GnomeWindowSystem(const GnomeWindowSystem &) = delete;
    GnomeWindowSystem &operator=(const GnomeWindowSystem &) = delete;

    std::vector<WindowInfo> openWindows() override;
    bool isMinimized(WindowId window) override;
    bool isMaximized(WindowId window) override;
    Result restore(WindowId window, bool maximized) override;
    Result raise(WindowId window) override;
    // The focus counts only while keys reach the window: not while the shell's overview,
    // a menu or a modal dialog of the shell's has the keyboard (KeyboardGrabbed then).
    Result waitForFocus(WindowId window, std::chrono::milliseconds timeout) override;
    // Applies to this program's own windows, whatever `window` is: the shell knows them
    // by the process, not by the toolkit's handle.
    void setKeepAbove(WindowId window, bool above) override;

private:
    GnomeShell &m_shell;
    std::string m_ownAppId;
};

} // namespace brindle::platform
