#pragma once

#include "platform/windowsystem.h"

#include <string>

namespace brindle::platform {

class KWinConnection;

// The desktop through KWin's Plasma window management. The connection must outlive it.
// Windows whose app id is `ownAppId` are this program's and never found. A window that
// closes while we use it is no error: the calls then do nothing, or report false or
// nothing found.
class KWinWindowSystem final : public WindowSystem {
public:
    KWinWindowSystem(KWinConnection &connection, std::string ownAppId);
    KWinWindowSystem(const KWinWindowSystem &) = delete;
    KWinWindowSystem &operator=(const KWinWindowSystem &) = delete;

    WindowId findWindowByTitle(std::string_view title) override;
    std::vector<std::string> topLevelTitles() override;
    bool isMinimized(WindowId window) override;
    bool isMaximized(WindowId window) override;
    void restore(WindowId window, bool maximized) override;
    void raise(WindowId window) override;
    bool waitForFocus(WindowId window, std::chrono::milliseconds timeout) override;
    // A Wayland client cannot name its own window to KWin; KWin's window management can
    // keep above every window of ours, which is what is done here.
    void setKeepAbove(WindowId window, bool above) override;

private:
    KWinConnection &m_connection;
    std::string m_ownAppId;
};

} // namespace brindle::platform
