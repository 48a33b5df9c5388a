#pragma once

// For the .cpp files of platform/kde only: wayland-client types.

#include "kwinconnection.h"
#include "platform/windowsystem.h"
#include "platform/wlcommon/clipboardhandover.h"
#include "platform/wlcommon/displaylink.h"

#include "fake-input-client-protocol.h"
#include "plasma-window-management-client-protocol.h"

#include <wayland-client.h>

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
    // When it last became active, as a count of the connection's; 0 when not since we
    // connected.
    std::uint64_t focusOrder = 0;
};

struct KWinConnection::Native final : DisplayLink {
    ~Native();

    KWinWindow *window(WindowId id);
    WindowId activeWindow() const;

    wl_seat *seat = nullptr;
    wl_keyboard *keyboard = nullptr;
    org_kde_plasma_window_management *windowManagement = nullptr;
    org_kde_kwin_fake_input *fakeInput = nullptr;
    bool kwinGlobals = false; // a global only KWin offers was seen
    std::map<WindowId, std::unique_ptr<KWinWindow>> windows;
    // Top-most last, as KWin sends it.
    std::vector<std::string> stacking;
    WindowId nextId = 1;
    std::uint64_t focusCount = 0;
    // The keymap KWin types with and hands to every client, as text; `keymapSerial`
    // counts the keymaps that came.
    std::string keymap;
    unsigned keymapSerial = 0;
    ClipboardHandover clipboard{*this};
};

} // namespace brindle::platform
