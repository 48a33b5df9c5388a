/*
 * Keeps a desktop in memory: a test fills in the windows, refused routes, layout and held
 * modifiers, runs code against the Desktop interface, then reads back the routes tried, windows
 * restored and keys sent. Window queries search one list, while the foreground is a separate
 * handle that activate() moves. Time is a counter that moves on only with accepted key events and
 * sleeps, so no test really waits.
 */
#pragma once

#include "platform/win32/win32desktop.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace brindle::platform::win32 {

// A desktop that refuses what a real Windows may refuse, and records every key sent.
class FakeDesktop final : public Desktop {
public:
    struct Window {
        TopLevel top;
        std::string exe;
        bool iconic = false;
        bool maximized = false;
    };

    std::vector<Window> windows; // topmost first
    Hwnd fg = 0;
    std::set<Route> refused;
    std::vector<Route> tried;
    std::vector<std::pair<Hwnd, bool>> restored;
    std::map<char16_t, LayoutKey> layout;
    std::vector<std::uint16_t> held;
    int heldComesBack = 0; // how many releases the user's key survives (repeats)
    std::vector<KeyEvent> sent;
    std::vector<std::vector<KeyEvent>> calls;
    // Compared with the total in sent, not with one call: at 5, two calls of 4 events take 4 and
    // then 1, and later calls take 0.
    std::size_t acceptUpTo = SIZE_MAX; // events SendInput takes in all
    // Called with the number of events sent so far, after each event.
    std::function<void(std::size_t)> afterEvent;
    std::uint32_t ticks = 1000;

    // Appends, so a new window lies below those added earlier. The reference points into the
    // vector and holds only until the next add() or close().
    Window &add(Hwnd hwnd, std::string title, std::uint32_t process = 7, std::string exe = "chat.exe")
    {
        Window w;
        w.top.hwnd = hwnd;
        w.top.title = std::move(title);
        w.top.process = process;
        w.top.visible = true;
        w.exe = std::move(exe);
        windows.push_back(w);
        return windows.back();
    }
    Window *find(Hwnd hwnd)
    {
        auto it =
            std::find_if(windows.begin(), windows.end(), [&](const Window &w) { return w.top.hwnd == hwnd; });
        return it == windows.end() ? nullptr : &*it;
    }
    // Leaves fg alone: foreground() still gives the handle of a closed window until something
    // changes it.
    void close(Hwnd hwnd)
    {
        windows.erase(std::remove_if(windows.begin(), windows.end(),
                                     [&](const Window &w) { return w.top.hwnd == hwnd; }),
                      windows.end());
    }

    std::vector<TopLevel> topLevels() override
    {
        std::vector<TopLevel> out;
        for (const Window &w : windows)
            out.push_back(w.top);
        return out;
    }
    std::string executableName(std::uint32_t process) override
    {
        for (const Window &w : windows)
            if (w.top.process == process)
                return w.exe;
        return {};
    }
    std::uint32_t ownProcess() override { return 1; }
    bool exists(Hwnd window) override { return find(window) != nullptr; }
    Hwnd foreground() override { return fg; }
    bool isIconic(Hwnd window) override { return find(window) && find(window)->iconic; }
    bool isMaximized(Hwnd window) override { return find(window) && find(window)->maximized; }
    // The call is recorded even when the window is gone. Only the iconic flag changes; maximized
    // keeps its value.
    void showRestored(Hwnd window, bool maximized) override
    {
        restored.emplace_back(window, maximized);
        if (Window *w = find(window))
            w->iconic = false;
    }
    bool activate(Hwnd window, Route route) override
    {
        // Recorded before the refusal, so tried shows the order of all attempts, failed ones
        // included.
        tried.push_back(route);
        if (refused.count(route))
            return false;
        fg = window;
        return true;
    }
    void setTopmost(Hwnd, bool) override {}
    std::optional<LayoutKey> layoutKey(Hwnd, char16_t unit) override
    {
        auto it = layout.find(unit);
        return it == layout.end() ? std::nullopt : std::optional<LayoutKey>(it->second);
    }
    std::vector<std::uint16_t> heldModifiers() override { return held; }
    std::size_t sendInput(const std::vector<KeyEvent> &events) override
    {
        // Holds the whole batch as it was passed, while sent gets only the events accepted.
        calls.push_back(events);
        std::size_t taken = 0;
        for (const KeyEvent &e : events) {
            if (sent.size() >= acceptUpTo)
                break;
            sent.push_back(e);
            ++taken;
            ++ticks;
            // Only a key-up by virtual key can release a held modifier. With heldComesBack at 2,
            // the first two releases leave the key held and the third removes it; the count is
            // shared by all held keys.
            if (!e.unicode && e.up && std::count(held.begin(), held.end(), e.vk)) {
                if (heldComesBack > 0)
                    --heldComesBack;
                else
                    held.erase(std::remove(held.begin(), held.end(), e.vk), held.end());
            }
            // Runs in the middle of a batch, after the event has taken effect, so a change it
            // makes to fg, held or acceptUpTo already applies to the next event.
            if (afterEvent)
                afterEvent(sent.size());
        }
        return taken;
    }
    void settle(Hwnd, std::chrono::milliseconds) override {}
    std::uint32_t tickCount() override { return ticks; }
    // One tick whatever the duration, so a loop that waits on tickCount() still comes to its end.
    void sleep(std::chrono::milliseconds) override { ++ticks; }
};

} // namespace brindle::platform::win32
