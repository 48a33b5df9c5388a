#pragma once

#include "platform/windowsystem.h"
#include "stopreason.h"

#include <QString>

#include <chrono>
#include <functional>

namespace brindle::core {
struct AppSettings;
}

namespace brindle::send {

// Finds the target window by its exact title and brings it to the front.
class TargetActivation final {
public:
    TargetActivation(platform::WindowSystem &windows, const core::AppSettings &settings,
                     std::chrono::milliseconds focusTimeout = std::chrono::milliseconds(2000));

    // True when the target was found, brought to the front and holds the keyboard focus;
    // false (type nothing) otherwise. Our own windows are never the target, whatever
    // their title.
    bool ActivateTarget();
    // Brings back exactly `window`, the one a send activated first: a send that goes on
    // after letting other commands run must not look the title up again and land in
    // another window that carries it now. False when the window has gone or does not
    // take the focus.
    bool Reactivate(platform::WindowId window);
    // The window of the last successful activation, 0 after a failed one. What a send
    // types goes there and nowhere else.
    platform::WindowId window() const { return m_window; }
    // The title that window was found by.
    const QString &title() const { return m_title; }

    // True while `window` still holds the focus. A target that closes, or a window that
    // takes the focus, ends this at once; asking costs no waiting, so a long send asks
    // before each line.
    bool HoldsFocus(platform::WindowId window);
    bool TargetHoldsFocus() { return HoldsFocus(m_window); }
    // Why the window found by `title` no longer takes keys: gone when no window carries
    // the title any more, else it lost the focus (to a window that may carry the title
    // too). Asks the desktop once, for a send that has already ended.
    StopReason::Code whyLost(const QString &title);

    // Called between the slices of the wait for the focus, none longer than half a
    // second, so that the program can let events run; returning false gives the wait up
    // (the activation fails, nothing is typed).
    void setWaitHook(std::function<bool()> hook) { m_waitHook = std::move(hook); }

private:
    platform::WindowId find(const QString &title);
    bool bringToFront(platform::WindowId window);

    platform::WindowSystem &m_windows;
    const core::AppSettings &m_settings;
    std::chrono::milliseconds m_focusTimeout;
    std::function<bool()> m_waitHook;
    platform::WindowId m_window = 0;
    QString m_title;
};

} // namespace brindle::send
