#pragma once

#include "platform/windowsystem.h"

#include <string>

namespace brindle::platform {

class WaylandConnection;

// The desktop through the foreign-toplevel manager of a wlroots compositor. The
// connection must outlive it. Windows whose app id is `ownAppId` are this program's and
// never found. A window that closes while we use it is no error: the calls then do
// nothing, or report false, nothing found or the window gone.
//
// Focus order: the windows in the order they became activated since we connected (the
// connection must be read while the program idles, see WaylandConnection::dispatch);
// below those, the windows never seen activated, the newest first.
class WaylandWindowSystem final : public WindowSystem {
public:
    WaylandWindowSystem(WaylandConnection &connection, std::string ownAppId);
    WaylandWindowSystem(const WaylandWindowSystem &) = delete;
    WaylandWindowSystem &operator=(const WaylandWindowSystem &) = delete;

    std::vector<WindowInfo> openWindows() override;
    bool isMinimized(WindowId window) override;
    bool isMaximized(WindowId window) override;
    Result restore(WindowId window, bool maximized) override;
    Result raise(WindowId window) override;
    Result waitForFocus(WindowId window, std::chrono::milliseconds timeout) override;
    // No Wayland protocol lets a client keep itself above others; the compositor's own
    // window rules do. Nothing happens here.
    void setKeepAbove(WindowId window, bool above) override;

private:
    WaylandConnection &m_connection;
    std::string m_ownAppId;
};

} // namespace brindle::platform
