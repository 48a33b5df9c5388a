#pragma once

#include "platform/windowsystem.h"

#include <map>
#include <string>
#include <vector>

namespace brindle::testing {

// A desktop of made-up windows whose calls are logged, for tests of what the program
// asks of the window manager.
class ScriptedWindowSystem final : public platform::WindowSystem {
public:
    struct Window {
        std::string title;
        bool minimized = false;
        bool maximized = false;
        bool takesFocus = true; // false: the focus never arrives, for the reason below
        platform::Cause refusal = platform::Cause::FocusLost;
        bool keptAbove = false;
        std::vector<std::string> appIds;
        std::uint64_t focusRank = 0; // 0: by the order they were added
    };

    platform::WindowId add(const std::string &title)
    {
        const platform::WindowId id = m_nextId++;
        windows[id].title = title;
        return id;
    }

    // Every window, with the rank `focusRank` gives it (by default the newest ranks
    // highest).
    std::vector<platform::WindowInfo> openWindows() override
    {
        log.push_back("list");
        std::vector<platform::WindowInfo> list;
        for (const auto &[id, w] : windows)
            list.push_back({id, w.title, w.appIds, w.focusRank ? w.focusRank : id});
        return list;
    }
    // A window that has gone is no error, as on a real desktop: the calls do nothing, or
    // say it has gone.
    bool isMinimized(platform::WindowId id) override { return windows.count(id) && windows.at(id).minimized; }
    bool isMaximized(platform::WindowId id) override { return windows.count(id) && windows.at(id).maximized; }
    platform::Result restore(platform::WindowId id, bool maximized) override
    {
        log.push_back(std::string("restore ") + (maximized ? "maximized" : "normal"));
        if (!windows.count(id))
            return gone();
        auto &w = windows.at(id);
        w.minimized = false;
        w.maximized = maximized;
        focused = id;
        return {};
    }
    platform::Result raise(platform::WindowId id) override
    {
        log.push_back("raise");
        if (!windows.count(id))
            return gone();
        focused = id;
        return {};
    }
    platform::Result waitForFocus(platform::WindowId id, std::chrono::milliseconds) override
    {
        log.push_back("wait");
        if (!windows.count(id))
            return gone();
        if (!windows.at(id).takesFocus)
            return platform::Result::failure(windows.at(id).refusal, "refused as scripted");
        if (focused != id)
            return platform::Result::failure(platform::Cause::FocusLost, "the focus is elsewhere");
        return {};
    }
    void setKeepAbove(platform::WindowId id, bool above) override
    {
        log.push_back(above ? "above" : "not above");
        windows[id].keptAbove = above;
    }

    std::map<platform::WindowId, Window> windows;
    std::vector<std::string> log;
    platform::WindowId focused = 0;

private:
    static platform::Result gone()
    {
        return platform::Result::failure(platform::Cause::WindowGone, "closed");
    }

    platform::WindowId m_nextId = 1;
};

} // namespace brindle::testing
