#pragma once

#include "core/targetmatcher.h"
#include "platform/result.h"
#include "platform/windowsystem.h"
#include "stopreason.h"

#include <QString>

#include <chrono>
#include <functional>

namespace brindle::core {
struct AppSettings;
}

namespace brindle::send {

// Finds the target window (by its title or its application, as the settings say; of
// several, the one that had the focus last) and brings it to the front.
class TargetActivation final {
public:
    TargetActivation(platform::WindowSystem &windows, const core::AppSettings &settings,
                     std::chrono::milliseconds focusTimeout = std::chrono::milliseconds(2000));

    // True when the target was found, brought to the front and holds the keyboard focus;
    // false (type nothing) otherwise. Our own windows are never the target, whatever
    // their title or application.
    bool ActivateTarget();
    // Brings back exactly `window`, the one a send activated first: a send that goes on
    // after letting other commands run must not look the title up again and land in
    // another window that carries it now. Fails when the window has gone or does not
    // take the focus, with the cause the backend gave.
    platform::Result Reactivate(platform::WindowId window);
    // The window of the last successful activation, 0 after a failed one. What a send
    // types goes there and nowhere else.
    platform::WindowId window() const { return m_window; }
    // The target's text that window was found by (a title, a part of one, a pattern or
    // an application, as the settings said then).
    const QString &title() const { return m_title; }

    // Succeeds while `window` still holds the focus. A target that closes, or a window
    // that takes the focus, ends this at once, with the cause the backend gave; asking
    // costs no waiting, so a long send asks before each line.
    platform::Result HoldsFocus(platform::WindowId window);
    // Why the window found by `title` no longer takes keys: gone when the target names no
    // window any more (in the way it was found), else it lost the focus (to a window the
    // target may name too). Asks the desktop once, for a send that has already ended.
    StopReason::Code whyLost(const QString &title);

    // Called between the slices of the wait for the focus, none longer than half a
    // second, so that the program can let events run; returning false gives the wait up
    // (the activation fails with Stopped, nothing is typed).
    void setWaitHook(std::function<bool()> hook) { m_waitHook = std::move(hook); }

private:
    platform::WindowId find(const core::TargetMatcher &matcher);
    platform::Result bringToFront(platform::WindowId window);

    platform::WindowSystem &m_windows;
    const core::AppSettings &m_settings;
    std::chrono::milliseconds m_focusTimeout;
    std::function<bool()> m_waitHook;
    platform::WindowId m_window = 0;
    QString m_title;
    core::MatchMode m_mode = core::MatchMode::Exact;
};

} // namespace brindle::send
