#include "targetactivation.h"

#include "sendcontrol.h"

#include "core/appsettings.h"
#include "core/targetmatcher.h"
#include "platform/windowsystem.h"

#include <algorithm>

namespace brindle::send {

namespace {
// How often the focus is asked for within the timeout, at the least.
constexpr int FocusRequests = 4;
// The longest the focus is waited for without letting events run.
constexpr std::chrono::milliseconds LongestSlice(500);

// A failure no more asking or waiting can mend. The others may: a focus that has not come
// yet, a shell menu that still holds the keyboard, a request the desktop did not take.
bool hopeless(const platform::Result &result)
{
    return !result && (result.cause() == platform::Cause::WindowGone ||
                       result.cause() == platform::Cause::ConnectionLost);
}
} // namespace

TargetActivation::TargetActivation(platform::WindowSystem &windows, const core::AppSettings &settings,
                                   std::chrono::milliseconds focusTimeout)
    : m_windows(windows), m_settings(settings), m_focusTimeout(focusTimeout)
{
}

bool TargetActivation::ActivateTarget()
{
    const core::TargetMatcher matcher(m_settings.TargetMatch, m_settings.Target);
    m_window = 0;
    if (!matcher.isValid()) {
        qCWarning(lcSend) << "the target pattern" << m_settings.Target
                          << "is invalid:" << matcher.errorText();
        return false;
    }
    const platform::WindowId window = find(matcher);
    if (window == 0) {
        qCWarning(lcSend) << "no window matches" << core::MatchModeName(m_settings.TargetMatch)
                          << m_settings.Target;
        return false;
    }
    if (const platform::Result brought = bringToFront(window); !brought) {
        qCWarning(lcSend).noquote() << "the target" << m_settings.Target
                                    << "was not brought to the front:" << platform::causeName(brought.cause())
                                    << "-" << QString::fromStdString(brought.text());
        return false;
    }
    m_window = window;
    m_title = m_settings.Target;
    m_mode = m_settings.TargetMatch;
    return true;
}

platform::WindowId TargetActivation::find(const core::TargetMatcher &matcher)
{
    return platform::mostRecentlyFocused(m_windows.openWindows(), [&](const platform::WindowInfo &w) {
        return matcher.matches(w.title, w.appIds);
    });
}

platform::Result TargetActivation::Reactivate(platform::WindowId window)
{
    m_window = 0;
    if (window == 0)
        return platform::Result::failure(platform::Cause::WindowGone, "no window to bring back");
    platform::Result brought = bringToFront(window);
    if (brought)
        m_window = window;
    return brought;
}

platform::Result TargetActivation::bringToFront(platform::WindowId window)
{
    // A minimised window comes back the way it was before it was minimised; restoring
    // also activates it, so it is never raised as well. A window that has gone, or a
    // desktop that went away, is not waited for.
    platform::Result asked = m_windows.isMinimized(window)
                                 ? m_windows.restore(window, m_windows.isMaximized(window))
                                 : m_windows.raise(window);
    if (hopeless(asked))
        return asked;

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
        platform::Result focused = m_windows.waitForFocus(window, slice);
        if (focused || hopeless(focused))
            return focused;
        if (request >= requests) {
            qCWarning(lcSend) << "window" << window << "did not take the focus in time";
            return focused;
        }
        if (m_waitHook && !m_waitHook()) {
            qCInfo(lcSend) << "the wait for window" << window << "to take the focus was given up";
            return platform::Result::failure(platform::Cause::Stopped, "the wait for the focus was given up");
        }
        if (asked = m_windows.raise(window); hopeless(asked))
            return asked;
    }
}

platform::Result TargetActivation::HoldsFocus(platform::WindowId window)
{
    if (window == 0)
        return platform::Result::failure(platform::Cause::WindowGone, "no window to hold the focus");
    return m_windows.waitForFocus(window, std::chrono::milliseconds(0));
}

StopReason::Code TargetActivation::whyLost(const QString &title)
{
    // Ours may have closed while another window took its title; or be there still, beside
    // a second window the target names. Only a target that names no window says it is gone.
    return find(core::TargetMatcher(m_mode, title)) == 0 ? StopReason::Code::TargetGone
                                                         : StopReason::Code::FocusLost;
}

} // namespace brindle::send
