#include "waylandwindowsystem.h"

#include "waylandnative_p.h"

#include <utility>

namespace brindle::platform {

WaylandWindowSystem::WaylandWindowSystem(WaylandConnection &connection, std::string ownAppId)
    : m_connection(connection), m_ownAppId(std::move(ownAppId))
{
}

WindowId WaylandWindowSystem::findWindowByTitle(std::string_view title)
{
    auto &n = m_connection.native();
    // What the compositor said since we last looked: new windows, titles, closings.
    if (title.empty() || !n.roundtrip())
        return 0;
    // Of several, the one we heard of last: a window opened while we run, in the order
    // they opened.
    for (auto it = n.toplevels.rbegin(); it != n.toplevels.rend(); ++it) {
        const WaylandToplevel &t = *it->second;
        if (t.described && t.title == title && t.appId != m_ownAppId)
            return t.id;
    }
    return 0;
}

std::vector<std::string> WaylandWindowSystem::topLevelTitles()
{
    auto &n = m_connection.native();
    std::vector<std::string> titles;
    if (!n.roundtrip())
        return titles;
    for (const auto &[id, t] : n.toplevels)
        if (t->described && t->appId != m_ownAppId)
            titles.push_back(t->title);
    return titles;
}

bool WaylandWindowSystem::isMinimized(WindowId window)
{
    const WaylandToplevel *t = m_connection.native().toplevel(window);
    return t && t->minimized;
}

bool WaylandWindowSystem::isMaximized(WindowId window)
{
    const WaylandToplevel *t = m_connection.native().toplevel(window);
    return t && (t->maximized || t->wasMaximized);
}

void WaylandWindowSystem::restore(WindowId window, bool maximized)
{
    auto &n = m_connection.native();
    WaylandToplevel *t = n.toplevel(window);
    if (!t || !n.seat)
        return;
    if (maximized)
        zwlr_foreign_toplevel_handle_v1_set_maximized(t->handle);
    else if (t->maximized)
        zwlr_foreign_toplevel_handle_v1_unset_maximized(t->handle);
    zwlr_foreign_toplevel_handle_v1_unset_minimized(t->handle);
    zwlr_foreign_toplevel_handle_v1_activate(t->handle, n.seat);
    n.flush();
}

void WaylandWindowSystem::raise(WindowId window)
{
    auto &n = m_connection.native();
    WaylandToplevel *t = n.toplevel(window);
    if (!t || !n.seat)
        return;
    // Activating raises as well; there is no request for raising alone.
    zwlr_foreign_toplevel_handle_v1_activate(t->handle, n.seat);
    n.flush();
}

bool WaylandWindowSystem::waitForFocus(WindowId window, std::chrono::milliseconds timeout)
{
    auto &n = m_connection.native();
    const auto deadline = WaylandConnection::Native::Clock::now() + timeout;
    bool closed = false;
    const bool done = n.waitUntil(deadline, [&] {
        const WaylandToplevel *t = n.toplevel(window);
        closed = !t;
        return closed || t->activated;
    });
    return done && !closed;
}

void WaylandWindowSystem::setKeepAbove(WindowId, bool) {}

} // namespace brindle::platform
