/*
 * Lists the desktop's windows and changes or waits on their state, working from the connection's
 * shared toplevel map. Listing makes a round trip first, while the minimized and maximized queries
 * read the map as it stands. Restoring and raising only send requests, so their success means
 * sent, not done; waiting for focus afterwards tells whether the window became activated.
 */
#include "waylandwindowsystem.h"

#include "waylandnative_p.h"

#include <utility>

namespace brindle::platform {

WaylandWindowSystem::WaylandWindowSystem(WaylandConnection &connection, std::string ownAppId)
    : m_connection(connection), m_ownAppId(std::move(ownAppId))
{
}

std::vector<WindowInfo> WaylandWindowSystem::openWindows()
{
    auto &n = m_connection.native();
    std::vector<WindowInfo> out;
    // What the compositor said since we last looked: new windows, titles, closings.
    if (!n.roundtrip())
        return out;
    for (const auto &[id, t] : n.toplevels) {
        // Before its first `done` a window's title and app id are not settled yet, so it is left
        // out.
        if (!t->described || t->appId == m_ownAppId)
            continue;
        // The rank holds focusOrder above bit 32 and the id below: order 2 with id 9 ranks under
        // order 3 with id 4. Windows not activated since we connected have order 0 and sort by id
        // alone.
        WindowInfo info;
        info.id = t->id;
        info.title = t->title;
        if (!t->appId.empty())
            info.appIds.push_back(t->appId);
        // Ids count up as windows are announced: the newest has the largest.
        info.focusRank = (t->focusOrder << 32) | (t->id & 0xffffffffu);
        out.push_back(std::move(info));
    }
    return out;
}

bool WaylandWindowSystem::isMinimized(WindowId window)
{
    const WaylandToplevel *t = m_connection.native().toplevel(window);
    return t && t->minimized;
}

bool WaylandWindowSystem::isMaximized(WindowId window)
{
    const WaylandToplevel *t = m_connection.native().toplevel(window);
    // A minimized window still counts as maximized if it was so before.
    return t && (t->maximized || t->wasMaximized);
}

namespace {

Result connectionLost()
{
    return Result::failure(Cause::ConnectionLost, "the connection to the compositor broke");
}

// Why `window` cannot be asked to activate now; success when it can.
Result activatable(WaylandConnection::Native &n, const WaylandToplevel *t)
{
    // Callers pass the lookup unchecked and may dereference `t` only after success.
    if (n.broken)
        return connectionLost();
    if (!t)
        return Result::failure(Cause::WindowGone, "the window closed");
    if (!n.seat)
        return Result::failure(Cause::Other, "the compositor offers no seat to activate windows on");
    return {};
}

} // namespace

Result WaylandWindowSystem::restore(WindowId window, bool maximized)
{
    auto &n = m_connection.native();
    WaylandToplevel *t = n.toplevel(window);
    if (Result why = activatable(n, t); !why)
        return why;
    if (maximized)
        zwlr_foreign_toplevel_handle_v1_set_maximized(t->handle);
    else if (t->maximized)
        zwlr_foreign_toplevel_handle_v1_unset_maximized(t->handle);
    zwlr_foreign_toplevel_handle_v1_unset_minimized(t->handle);
    zwlr_foreign_toplevel_handle_v1_activate(t->handle, n.seat);
    return n.flush() ? Result() : connectionLost();
}

Result WaylandWindowSystem::raise(WindowId window)
{
    auto &n = m_connection.native();
    WaylandToplevel *t = n.toplevel(window);
    if (Result why = activatable(n, t); !why)
        return why;
    // Activating raises as well; there is no request for raising alone.
    zwlr_foreign_toplevel_handle_v1_activate(t->handle, n.seat);
    return n.flush() ? Result() : connectionLost();
}

Result WaylandWindowSystem::waitForFocus(WindowId window, std::chrono::milliseconds timeout)
{
    auto &n = m_connection.native();
    const auto deadline = WaylandConnection::Native::Clock::now() + timeout;
    bool closed = false;
    const bool done = n.waitUntil(deadline, [&] {
        const WaylandToplevel *t = n.toplevel(window);
        // Looked up afresh on each check, since the window can close during the wait. Closing also
        // ends the wait, so `closed` is tested before `done`.
        closed = !t;
        return closed || t->activated;
    });
    if (n.broken)
        return connectionLost();
    if (closed)
        return Result::failure(Cause::WindowGone, "the window closed");
    if (!done)
        return Result::failure(Cause::FocusLost, "the window did not become activated");
    return {};
}

void WaylandWindowSystem::setKeepAbove(WindowId, bool) {}

} // namespace brindle::platform
