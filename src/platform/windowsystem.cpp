/*
 * Chooses one window from a list by a predicate and the highest focus rank; the title lookup
 * applies that choice to a fresh openWindows() list.
 */
#include "windowsystem.h"

namespace brindle::platform {

WindowId WindowSystem::findWindowByTitle(std::string_view title)
{
    if (title.empty())
        return 0;
    return mostRecentlyFocused(openWindows(), [title](const WindowInfo &w) { return w.title == title; });
}

WindowId mostRecentlyFocused(const std::vector<WindowInfo> &windows,
                             const std::function<bool(const WindowInfo &)> &matches)
{
    const WindowInfo *best = nullptr;
    // `matches` is called last, just for windows that would beat the best so far.
    for (const WindowInfo &w : windows)
        if (w.id != 0 && (!best || w.focusRank > best->focusRank) && matches(w))
            best = &w;
    return best ? best->id : 0;
}

} // namespace brindle::platform
