/*
 * Lists, restores and raises windows and waits for their focus, by reading the connection's table
 * of windows and queueing state requests to KWin. Calls that walk the whole table make a round
 * trip first, to catch up with what KWin announced; those given an id look it up in the table as
 * it stands. Success from restore() or raise() means only that the requests were sent:
 * waitForFocus() is what sees the window become active.
 */
#include "kwinwindowsystem.h"

#include "kwinnative_p.h"

#include <algorithm>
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

std::vector<WindowInfo> KWinWindowSystem::openWindows()
{
    auto &n = m_connection.native();
    std::vector<WindowInfo> out;
    if (!n.roundtrip())
        return out;
    for (const auto &[id, w] : n.windows) {
        // Before its initial state has come, a window's title and app id may still be missing.
        if (!w->described || w->appId == m_ownAppId)
            continue;
        WindowInfo info;
        info.id = w->id;
        info.title = w->title;
        if (!w->appId.empty())
            info.appIds.push_back(w->appId);
        // Stacked: above the windows the stacking list lacks (announced since), which go
        // by their ids, the newest first.
        const auto stacked = std::find(n.stacking.begin(), n.stacking.end(), w->uuid);
        const std::uint64_t place =
            stacked != n.stacking.end()
                ? (std::uint64_t(1) << 31) + std::uint64_t(stacked - n.stacking.begin())
                : (w->id & 0x7fffffffu);
        // The activation count in the high half decides first; the place stays below 2^32 and
        // breaks ties, as among windows never active. With focusOrder 3 and stacking index 2 the
        // rank is 0x380000002; a never active window at index 0 gets 0x80000000, an unlisted one
        // with id 5 gets 5.
        info.focusRank = (w->focusOrder << 32) | place;
        out.push_back(std::move(info));
    }
    return out;
}

bool KWinWindowSystem::isMinimized(WindowId window)
{
    const KWinWindow *w = m_connection.native().window(window);
    return w && (w->state & Minimized);
}

// True as well for a minimised window that a restore would bring back maximised.
bool KWinWindowSystem::isMaximized(WindowId window)
{
    const KWinWindow *w = m_connection.native().window(window);
    return w && ((w->state & Maximized) || w->wasMaximized);
}

namespace {

Result connectionLost()
{
    return Result::failure(Cause::ConnectionLost, "the connection to KWin broke");
}

// Why `window` cannot be asked to activate now; success when it can.
Result activatable(const KWinConnection::Native &n, const KWinWindow *w)
{
    if (n.broken)
        return connectionLost();
    if (!w)
        return Result::failure(Cause::WindowGone, "the window closed");
    return {};
}

} // namespace

Result KWinWindowSystem::restore(WindowId window, bool maximized)
{
    auto &n = m_connection.native();
    KWinWindow *w = n.window(window);
    if (Result why = activatable(n, w); !why)
        return why;
    // The first value is the mask of bits to change, the second their new values: Minimized is
    // cleared in either case, and bits outside the mask stay as they are.
    org_kde_plasma_window_set_state(w->handle, Minimized | Maximized, maximized ? Maximized : 0);
    org_kde_plasma_window_set_state(w->handle, Active, Active);
    return n.flush() ? Result() : connectionLost();
}

Result KWinWindowSystem::raise(WindowId window)
{
    auto &n = m_connection.native();
    KWinWindow *w = n.window(window);
    if (Result why = activatable(n, w); !why)
        return why;
    // Activating raises as well.
    org_kde_plasma_window_set_state(w->handle, Active, Active);
    return n.flush() ? Result() : connectionLost();
}

Result KWinWindowSystem::waitForFocus(WindowId window, std::chrono::milliseconds timeout)
{
    auto &n = m_connection.native();
    const auto deadline = KWinConnection::Native::Clock::now() + timeout;
    bool closed = false;
    const bool done = n.waitUntil(deadline, [&] {
        // Looked up anew at each check, since events read during the wait may remove the window.
        const KWinWindow *w = n.window(window);
        closed = !w;
        return closed || (w->state & Active);
    });
    if (n.broken)
        return connectionLost();
    // A closed window also ends the wait with `done` true, so this test has to come before success
    // is returned.
    if (closed)
        return Result::failure(Cause::WindowGone, "the window closed");
    if (!done)
        return Result::failure(Cause::FocusLost, "the window did not become active");
    return {};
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
