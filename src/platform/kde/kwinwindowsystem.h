#pragma once

#include "platform/windowsystem.h"

#include <string>

namespace brindle::platform {

class KWinConnection;

// The desktop through KWin's Plasma window management. The connection must outlive it.
// Windows whose app id is `ownAppId` are this program's and never found. A window that
// closes while we use it is no error: the calls then do nothing, or report false,
// nothing found or the window gone.
//
// Focus order: the windows in the order they became active since we connected (the
// connection must be read while the program idles, see KWinConnection::dispatch);
// below those, the windows never seen active, the top-most of KWin's stacking order
// first.
class KWinWindowSystem final : public WindowSystem {
public:
    KWinWindowSystem(KWinConnection &connection, std::string ownAppId);
    KWinWindowSystem(const KWinWindowSystem &) = delete;
    KWinWindowSystem &operator=(const KWinWindowSystem &) = delete;

    std::vector<WindowInfo> openWindows() override;
    bool isMinimized(WindowId window) override;
    bool isMaximized(WindowId window) override;
    Result restore(WindowId window, bool maximized) override;
    Result raise(WindowId window) override;
    Result waitForFocus(WindowId window, std::chrono::milliseconds timeout) override;
    // A Wayland client cannot name its own window to KWin; KWin's window management can
    // keep above every window of ours, which is what is done here.
    void setKeepAbove(WindowId window, bool above) override;

private:
    KWinConnection &m_connection;
    std::string m_ownAppId;
};

} // namespace brindle::platform
