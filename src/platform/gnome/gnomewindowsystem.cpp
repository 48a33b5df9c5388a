#include "gnomewindowsystem.h"

#include "gnomeshell.h"

#include <algorithm>
#include <thread>
#include <unistd.h>
#include <utility>

namespace brindle::platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto FocusPoll = std::chrono::milliseconds(10);

bool ours(const GnomeShell::Window &w, const std::string &ownAppId)
{
    return w.pid == std::uint32_t(getpid()) ||
           std::find(w.appIds.begin(), w.appIds.end(), ownAppId) != w.appIds.end();
}

} // namespace

GnomeWindowSystem::GnomeWindowSystem(GnomeShell &shell, std::string ownAppId)
    : m_shell(shell), m_ownAppId(std::move(ownAppId))
{
}

std::vector<WindowInfo> GnomeWindowSystem::openWindows()
{
    std::vector<WindowInfo> out;
    const auto windows = m_shell.windows();
    if (!windows)
        return out;
    for (std::size_t i = 0; i < windows->size(); ++i) {
        const GnomeShell::Window &w = (*windows)[i];
        if (ours(w, m_ownAppId))
            continue;
        WindowInfo info;
        info.id = w.id;
        info.title = w.title;
        info.appIds = w.appIds;
        // Those seen focused by when; below them the others, the top-most first (the list
        // runs bottom to top).
        info.focusRank = (std::uint64_t(w.focusOrder) << 32) | (i + 1);
        out.push_back(std::move(info));
    }
    return out;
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
