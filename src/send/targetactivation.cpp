#include "targetactivation.h"

#include "core/appsettings.h"
#include "platform/windowsystem.h"

namespace brindle::send {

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
    if (window == 0)
        return false;

    // A minimised window comes back the way it was before it was minimised; restoring
    // also activates it, so it is never raised as well.
    if (m_windows.isMinimized(window))
        m_windows.restore(window, m_windows.isMaximized(window));
    else
        m_windows.raise(window);

    // Activation is asynchronous. Until the target holds the focus, keys would land in
    // whatever window had it, ours included, so without it nothing may be typed.
    return m_windows.waitForFocus(window, m_focusTimeout);
}

} // namespace brindle::send
