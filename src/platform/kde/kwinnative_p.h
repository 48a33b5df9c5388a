#pragma once

// For the .cpp files of platform/kde only: wayland-client types.

#include "kwinconnection.h"
#include "platform/windowsystem.h"

#include "fake-input-client-protocol.h"
#include "plasma-window-management-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brindle::platform {

// One top-level window as KWin's window management describes it.
struct KWinWindow final {
    KWinConnection::Native *owner = nullptr;
    WindowId id = 0;
    std::string uuid;
    org_kde_plasma_window *handle = nullptr;
    std::string title, appId;
    std::uint32_t state = 0;
    // Maximised at the last state that was not minimised: what a restore brings back.
    bool wasMaximized = false;
    bool described = false; // its initial state has come
};

struct KWinConnection::Native final {
    using Clock = std::chrono::steady_clock;

    ~Native();

    bool roundtrip();
    bool flush();
    template <typename Done> bool waitUntil(Clock::time_point deadline, Done done);
    bool readEvents(std::chrono::milliseconds timeout);

    KWinWindow *window(WindowId id);
    WindowId activeWindow() const;

    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    wl_keyboard *keyboard = nullptr;
    org_kde_plasma_window_management *windowManagement = nullptr;
    org_kde_kwin_fake_input *fakeInput = nullptr;
    bool kwinGlobals = false; // a global only KWin offers was seen
    std::map<WindowId, std::unique_ptr<KWinWindow>> windows;
    // Top-most last, as KWin sends it.
    std::vector<std::string> stacking;
    WindowId nextId = 1;
    // The keymap KWin types with and hands to every client, as text; `keymapSerial`
    // counts the keymaps that came.
    std::string keymap;
    unsigned keymapSerial = 0;
    bool broken = false;
};

template <typename Done> bool KWinConnection::Native::waitUntil(Clock::time_point deadline, Done done)
{
    if (!roundtrip())
        return false;
    for (;;) {
        if (done())
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (!readEvents(left))
            return false;
    }
}

} // namespace brindle::platform
