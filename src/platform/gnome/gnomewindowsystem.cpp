/*
 * Answers the window system's questions by asking GnomeShell afresh each time; no window state is
 * kept between calls, so answers are as current as the shell's. Our own windows are left out of
 * openWindows(). raise() and restore() only ask for activation; waitForFocus() then polls until
 * the window really gets the keys, and whyNoFocus() turns a wait that ran out into a cause.
 */
#include "gnomewindowsystem.h"

#include "gnomeshell.h"

#include <algorithm>
#include <thread>
#include <unistd.h>
#include <utility>

namespace brindle::platform {

namespace {

using Clock = std::chrono::steady_clock;
// The pause between two questions, on top of the time each blocking call to the shell takes.
constexpr auto FocusPoll = std::chrono::milliseconds(10);

// Either match is enough: the pid covers this process's windows whatever names they bear, the app
// id those of another process with the same id.
bool ours(const GnomeShell::Window &w, const std::string &ownAppId)
{
    return w.pid == std::uint32_t(getpid()) ||
           std::find(w.appIds.begin(), w.appIds.end(), ownAppId) != w.appIds.end();
}

// What kept the focus from `window`, as the shell's last answer (`focus`) and its window
// list tell.
Result whyNoFocus(GnomeShell &shell, WindowId window, const std::optional<GnomeShell::Focus> &focus)
{
    if (!focus)
        return Result::failure(Cause::ConnectionLost, "the shell did not say where the focus is");
    // The wait accepts this window once keys reach it, so coming here with the right window means
    // that they did not.
    if (focus->window == window)
        return Result::failure(Cause::KeyboardGrabbed,
                               "the shell's overview, a menu or a dialog has the keyboard");
    // The focus is elsewhere; only the window list can tell a closed window from one that merely
    // lost the focus.
    const auto windows = shell.windows();
    if (!windows)
        return Result::failure(Cause::ConnectionLost, "the shell did not list the windows");
    const bool there = std::any_of(windows->begin(), windows->end(),
                                   [window](const GnomeShell::Window &w) { return w.id == window; });
    if (!there)
        return Result::failure(Cause::WindowGone, "the window closed");
    return Result::failure(Cause::FocusLost, "the focus is in another window");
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
    // A shell that gives no answer looks the same to the caller as a desktop without windows.
    if (!windows)
        return out;
    // The focus order fills the upper 32 bits of the rank and the place in the stack the lower.
    // With focusOrder 3 and i = 1 the rank is 3 * 2^32 + 2, above a window never focused at i = 9,
    // whose rank is 10. Our skipped windows leave gaps, which do not change the order.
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

// False also for a window the shell does not list, or when it does not answer; isMaximized() does
// the same.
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

Result GnomeWindowSystem::restore(WindowId window, bool maximized)
{
    // Success means that the shell knew the window, not that it has the focus yet. Call
    // waitForFocus() before typing.
    return m_shell.activate(window, maximized);
}

Result GnomeWindowSystem::raise(WindowId window)
{
    return m_shell.activate(window, false);
}

// Asks once before looking at the clock, so a timeout of zero still makes one check. A question
// that gets no answer is simply asked again until the deadline. As the calls block, the wait can
// overrun `timeout` by about two seconds: one for the last focus question, one for the window
// list.
Result GnomeWindowSystem::waitForFocus(WindowId window, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto focus = m_shell.focus();
        if (focus && focus->window == window && focus->keysReachIt)
            return {};
        if (Clock::now() >= deadline)
            return whyNoFocus(m_shell, window, focus);
        std::this_thread::sleep_for(FocusPoll);
    }
}

void GnomeWindowSystem::setKeepAbove(WindowId, bool above)
{
    m_shell.setKeepAbove(above);
}

} // namespace brindle::platform
