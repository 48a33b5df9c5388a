#include "gnomewindowsystem.h"

#include "gnomeshell.h"

#include <thread>
#include <unistd.h>
#include <utility>

namespace brindle::platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto FocusPoll = std::chrono::milliseconds(10);

} // namespace

GnomeWindowSystem::GnomeWindowSystem(GnomeShell &shell, std::string ownAppId)
    : m_shell(shell), m_ownAppId(std::move(ownAppId))
{
}

bool GnomeWindowSystem::ours(const std::string &appId, std::uint32_t pid) const
{
    return appId == m_ownAppId || pid == std::uint32_t(getpid());
}

WindowId GnomeWindowSystem::findWindowByTitle(std::string_view title)
{
    if (title.empty())
        return 0;
    const auto windows = m_shell.windows();
    if (!windows)
        return 0;
    // Of several, the topmost: the one the user sees.
    for (auto it = windows->rbegin(); it != windows->rend(); ++it)
        if (it->title == title && !ours(it->appId, it->pid))
            return it->id;
    return 0;
}

std::vector<std::string> GnomeWindowSystem::topLevelTitles()
{
    std::vector<std::string> titles;
    if (const auto windows = m_shell.windows())
        for (const GnomeShell::Window &w : *windows)
            if (!ours(w.appId, w.pid))
                titles.push_back(w.title);
    return titles;
}

bool GnomeWindowSystem::isMinimized(WindowId window)
{
    if (const auto windows = m_shell.windows())
        for (const GnomeShell::Window &w : *windows)
            if (w.id == window)
                return w.minimized;
    return false;
}

bool GnomeWindowSystem::isMaximized(WindowId window)
{
    // The shell keeps a window's maximised state while it is minimised.
    if (const auto windows = m_shell.windows())
        for (const GnomeShell::Window &w : *windows)
            if (w.id == window)
                return w.maximized;
    return false;
}

void GnomeWindowSystem::restore(WindowId window, bool maximized)
{
    m_shell.activate(window, maximized);
}

void GnomeWindowSystem::raise(WindowId window)
{
    m_shell.activate(window, false);
}

bool GnomeWindowSystem::waitForFocus(WindowId window, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto focus = m_shell.focus();
        if (focus && focus->window == window && focus->keysReachIt)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(FocusPoll);
    }
}

void GnomeWindowSystem::setKeepAbove(WindowId, bool above)
{
    m_shell.setKeepAbove(above);
}

} // namespace brindle::platform
