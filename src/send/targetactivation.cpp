#include "targetactivation.h"

#include "core/appsettings.h"
#include "platform/windowsystem.h"


namespace brindle::send {

namespace {
// How often the focus is asked for within the timeout.
constexpr int FocusRequests = 4;
} // namespace

TargetActivation::TargetActivation(platform::WindowSystem &windows, const core::AppSettings &settings,
                                   std::chrono::milliseconds focusTimeout)
    : m_windows(windows), m_settings(settings), m_focusTimeout(focusTimeout)
{
}

bool TargetActivation::ActivateTarget()
{
    const QByteArray title = m_settings.Target.toUtf8();
    const platform::WindowId window =
        m_windows.findWindowByTitle(std::string_view(title.constData(), static_cast<std::size_t>(title.size())));
    m_window = 0;
    if (window == 0)
        return false;

    // A minimised window comes back the way it was before it was minimised; restoring
    // also activates it, so it is never raised as well.
    if (m_windows.isMinimized(window))
        m_windows.restore(window, m_windows.isMaximized(window));
    else
        m_windows.raise(window);

    // Activation is asynchronous. Until the target holds the focus, keys would land in
    // whatever window had it, ours included, so without it nothing may be typed. A click
    // on our own bar that the window manager handles only after our request takes the
    // focus back; asking again (by raising, which keeps size and place) settles that.
    const auto slice = m_focusTimeout / FocusRequests;
    for (int request = 1;; ++request) {
        if (m_windows.waitForFocus(window, slice)) {
            m_window = window;
            return true;
        }
        if (request == FocusRequests)
            return false;
        m_windows.raise(window);
    }
}

bool TargetActivation::TargetHoldsFocus()
{
    return m_window != 0 && m_windows.waitForFocus(m_window, std::chrono::milliseconds(0));
}

} // namespace brindle::send
