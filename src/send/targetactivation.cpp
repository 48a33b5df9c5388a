#include "targetactivation.h"

#include "sendcontrol.h"

#include "core/appsettings.h"
#include "platform/windowsystem.h"

#include <algorithm>

namespace brindle::send {

namespace {
// How often the focus is asked for within the timeout, at the least.
constexpr int FocusRequests = 4;
// The longest the focus is waited for without letting events run.
constexpr std::chrono::milliseconds LongestSlice(500);
} // namespace

TargetActivation::TargetActivation(platform::WindowSystem &windows, const core::AppSettings &settings,
                                   std::chrono::milliseconds focusTimeout)
    : m_windows(windows), m_settings(settings), m_focusTimeout(focusTimeout)
{
}

bool TargetActivation::ActivateTarget()
{
    const platform::WindowId window = find(m_settings.Target);
    m_window = 0;
    if (window == 0) {
        qCWarning(lcSend) << "no window titled" << m_settings.Target;
        return false;
    }
    if (!bringToFront(window)) {
        qCWarning(lcSend) << "the target" << m_settings.Target << "did not take the focus";
        return false;
    }
    m_window = window;
    m_title = m_settings.Target;
    return true;
}

platform::WindowId TargetActivation::find(const QString &title)
{
    const QByteArray utf8 = title.toUtf8();
    return m_windows.findWindowByTitle(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

bool TargetActivation::Reactivate(platform::WindowId window)
{
    m_window = 0;
    if (window == 0 || !bringToFront(window))
        return false;
    m_window = window;
    return true;
}

bool TargetActivation::bringToFront(platform::WindowId window)
{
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
    // Waited for in slices, with events let in between: Stop or a signal ends the wait.
    const auto slice =
        std::max(std::chrono::milliseconds(1), std::min(m_focusTimeout / FocusRequests, LongestSlice));
    const auto requests = std::max<std::chrono::milliseconds::rep>(
        FocusRequests, (m_focusTimeout + slice - std::chrono::milliseconds(1)) / slice);
    for (int request = 1;; ++request) {
        if (m_windows.waitForFocus(window, slice))
            return true;
        if (request >= requests) {
            qCWarning(lcSend) << "window" << window << "did not take the focus in time";
            return false;
        }
        if (m_waitHook && !m_waitHook()) {
            qCInfo(lcSend) << "the wait for window" << window << "to take the focus was given up";
            return false;
        }
        m_windows.raise(window);
    }
}

bool TargetActivation::HoldsFocus(platform::WindowId window)
{
    return window != 0 && m_windows.waitForFocus(window, std::chrono::milliseconds(0));
}

StopReason::Code TargetActivation::whyLost(const QString &title)
{
    // Ours may have closed while another window took its title; or be there still, beside
    // a second window of that title. Only a title nobody carries says it is gone.
    return find(title) == 0 ? StopReason::Code::TargetGone : StopReason::Code::FocusLost;
}

} // namespace brindle::send
