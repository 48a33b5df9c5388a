/*
 * Lists the desktop's windows as possible targets and brings a chosen one to the foreground, with
 * every system call made through Desktop. Asking and confirming are separate: raise, which restore
 * ends in, only requests the foreground, and waitForFocus then polls until the window has it. No
 * window state is cached here, so each call asks the desktop afresh.
 */
#include "win32windowsystem.h"

#include "platform/log.h"

#include <chrono>
#include <unordered_map>

namespace brindle::platform::win32 {

namespace {
const char *routeName(Route route)
{
    switch (route) {
    case Route::Plain:
        return "plain";
    case Route::AttachInput:
        return "attached input";
    case Route::InputFirst:
        return "input first";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}
} // namespace

// The desktop is held by reference and must outlive this object.
Win32WindowSystem::Win32WindowSystem(Desktop &desktop, std::vector<Route> routes)
    : m_desktop(desktop), m_routes(std::move(routes))
{
}

std::vector<WindowInfo> Win32WindowSystem::openWindows()
{
    const std::vector<TopLevel> all = m_desktop.topLevels();
    const std::uint32_t own = m_desktop.ownProcess();
    std::unordered_map<std::uint32_t, std::string> executables;
    std::vector<WindowInfo> out;
    // Counts down from the topmost window: of four, the ranks are 3, 2, 1, 0. Skipped windows use
    // up a rank too, which leaves gaps but no duplicates.
    std::uint64_t rank = all.size();
    for (const TopLevel &t : all) {
        --rank;
        // Ours by process, whatever the title: a tool tip or a menu of the bar as much as the bar.
        if (!t.visible || t.toolWindow || t.process == own || t.hwnd == 0)
            continue;
        WindowInfo w;
        w.id = t.hwnd;
        w.title = t.title;
        w.focusRank = rank;
        // Each process is asked for its name once per listing, even when the answer is empty.
        auto [it, added] = executables.try_emplace(t.process);
        if (added)
            it->second = m_desktop.executableName(t.process);
        const std::string &exe = it->second;
        if (!exe.empty()) {
            w.appIds.push_back(exe);
            const std::size_t n = exe.size();
            // "notepad.exe" also gives "notepad". The length test keeps a bare ".exe" from adding
            // an empty name, and a mixed-case ending such as ".Exe" is left on.
            if (n > 4 && (exe.compare(n - 4, 4, ".exe") == 0 || exe.compare(n - 4, 4, ".EXE") == 0))
                w.appIds.push_back(exe.substr(0, n - 4));
        }
        out.push_back(std::move(w));
    }
    return out;
}

bool Win32WindowSystem::isMinimized(WindowId window)
{
    return m_desktop.isIconic(window);
}

bool Win32WindowSystem::isMaximized(WindowId window)
{
    return m_desktop.isMaximized(window);
}

Result Win32WindowSystem::restore(WindowId window, bool maximized)
{
    if (!m_desktop.exists(window))
        return Result::failure(Cause::WindowGone, "the window closed");
    // Shown before it is raised; if that alone brings it to the foreground, raise returns without
    // trying a route.
    m_desktop.showRestored(window, maximized);
    return raise(window);
}

Result Win32WindowSystem::raise(WindowId window)
{
    if (!m_desktop.exists(window))
        return Result::failure(Cause::WindowGone, "the window closed");
    if (m_desktop.foreground() == window)
        return {};
    for (Route route : m_routes) {
        if (m_desktop.activate(window, route))
            return {};
        log(LogArea::Win32, LogLevel::Debug,
            std::string("the foreground was refused by the ") + routeName(route) + " route");
        // A route can fail because the window closed meanwhile; that is reported as such instead
        // of trying the remaining routes.
        if (!m_desktop.exists(window))
            return Result::failure(Cause::WindowGone, "the window closed");
    }
    // Asked for; the wait for the focus tells whether it came.
    log(LogArea::Win32, LogLevel::Warning, "every way to the foreground was refused");
    return {};
}

Result Win32WindowSystem::waitForFocus(WindowId window, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Existence and foreground are tested before the deadline, so even a zero timeout looks
        // once, and a window that closes during the wait ends it early.
        if (!m_desktop.exists(window))
            return Result::failure(Cause::WindowGone, "the window closed");
        if (m_desktop.foreground() == window)
            return {};
        if (std::chrono::steady_clock::now() >= deadline)
            return Result::failure(Cause::FocusLost, "the window did not come to the foreground");
        m_desktop.sleep(std::chrono::milliseconds(10));
    }
}

void Win32WindowSystem::setKeepAbove(WindowId window, bool above)
{
    m_desktop.setTopmost(window, above);
}

} // namespace brindle::platform::win32
