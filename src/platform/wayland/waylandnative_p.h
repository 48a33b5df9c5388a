#pragma once

// For the .cpp files of platform/wayland only: wayland-client types.

#include "platform/windowsystem.h"
#include "platform/wlcommon/clipboardhandover.h"
#include "platform/wlcommon/displaylink.h"
#include "waylandconnection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <map>
#include <memory>
#include <string>

namespace brindle::platform {

// One top-level window of the desktop as the foreign-toplevel manager describes it.
// Title, app id and state change together at each `done`.
struct WaylandToplevel final {
    WaylandConnection::Native *owner = nullptr;
    WindowId id = 0;
    zwlr_foreign_toplevel_handle_v1 *handle = nullptr;
    std::string title, appId;
    bool activated = false, minimized = false, maximized = false;
    // Maximised at the last state that was not minimised: what a restore brings back.
    bool wasMaximized = false;
    bool described = false; // a first `done` has come
    // When it last became activated, as a count of the connection's; 0 when not since
    // we connected.
    std::uint64_t focusOrder = 0;

    struct Pending {
        std::string title, appId;
        bool activated = false, minimized = false, maximized = false;
    } pending;
};

struct WaylandConnection::Native final : DisplayLink {
    ~Native();

    WaylandToplevel *toplevel(WindowId id);

    wl_seat *seat = nullptr;
    zwlr_foreign_toplevel_manager_v1 *toplevelManager = nullptr;
    zwp_virtual_keyboard_manager_v1 *keyboardManager = nullptr;
    std::map<WindowId, std::unique_ptr<WaylandToplevel>> toplevels;
    WindowId nextId = 1;
    std::uint64_t focusCount = 0;
    ClipboardHandover clipboard{*this};
};

} // namespace brindle::platform
