#include "kwinwindowsystem.h"

#include "kwinnative_p.h"

#include <utility>

namespace brindle::platform {

namespace {

constexpr std::uint32_t Active = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
constexpr std::uint32_t Minimized = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
constexpr std::uint32_t Maximized = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED;
constexpr std::uint32_t KeepAbove = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_KEEP_ABOVE;

} // namespace

KWinWindowSystem::KWinWindowSystem(KWinConnection &connection, std::string ownAppId)
    : m_connection(connection), m_ownAppId(std::move(ownAppId))
{
}

WindowId KWinWindowSystem::findWindowByTitle(std::string_view title)
{
    auto &n = m_connection.native();
    if (title.empty() || !n.roundtrip())
        return 0;
    // Of several, the one we heard of last: the newest window.
    for (auto it = n.windows.rbegin(); it != n.windows.rend(); ++it) {
        const KWinWindow &w = *it->second;
        if (w.described && w.title == title && w.appId != m_ownAppId)
            return w.id;
    }
    return 0;
}

std::vector<std::string> KWinWindowSystem::topLevelTitles()
{
    auto &n = m_connection.native();
    std::vector<std::string> titles;
    if (!n.roundtrip())
        return titles;
    for (const auto &[id, w] : n.windows)
        if (w->described && w->appId != m_ownAppId)
            titles.push_back(w->title);
    return titles;
}

bool KWinWindowSystem::isMinimized(WindowId window)
{
    const KWinWindow *w = m_connection.native().window(window);
    return w && (w->state & Minimized);
}

bool KWinWindowSystem::isMaximized(WindowId window)
{
    const KWinWindow *w = m_connection.native().window(window);
    return w && ((w->state & Maximized) || w->wasMaximized);
}

void KWinWindowSystem::restore(WindowId window, bool maximized)
{
    auto &n = m_connection.native();
    KWinWindow *w = n.window(window);
    if (!w)
        return;
    org_kde_plasma_window_set_state(w->handle, Minimized | Maximized, maximized ? Maximized : 0);
    org_kde_plasma_window_set_state(w->handle, Active, Active);
    n.flush();
}

void KWinWindowSystem::raise(WindowId window)
{
    auto &n = m_connection.native();
    KWinWindow *w = n.window(window);
    if (!w)
        return;
    // Activating raises as well.
    org_kde_plasma_window_set_state(w->handle, Active, Active);
    n.flush();
}

bool KWinWindowSystem::waitForFocus(WindowId window, std::chrono::milliseconds timeout)
{
    auto &n = m_connection.native();
    const auto deadline = KWinConnection::Native::Clock::now() + timeout;
    bool closed = false;
    const bool done = n.waitUntil(deadline, [&] {
        const KWinWindow *w = n.window(window);
        closed = !w;
        return closed || (w->state & Active);
    });
    return done && !closed;
}

void KWinWindowSystem::setKeepAbove(WindowId, bool above)
{
    auto &n = m_connection.native();
    if (!n.roundtrip())
        return;
    for (const auto &[id, w] : n.windows)
        if (w->appId == m_ownAppId)
            org_kde_plasma_window_set_state(w->handle, KeepAbove, above ? KeepAbove : 0);
    n.flush();
}

} // namespace brindle::platform
