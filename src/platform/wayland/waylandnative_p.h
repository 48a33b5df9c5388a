#pragma once

// For the .cpp files of platform/wayland only: wayland-client types.

#include "platform/windowsystem.h"
#include "waylandconnection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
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

struct WaylandConnection::Native final {
    using Clock = std::chrono::steady_clock;

    ~Native();

    // Sends what is buffered and handles everything the compositor sent before it
    // answered. False when the connection is broken.
    bool roundtrip();
    // Flushes, waiting while the socket is full. False when the connection is broken.
    bool flush();
    // Handles events as they come until `done` says so or `deadline` passes; true when
    // `done` said so.
    template <typename Done> bool waitUntil(Clock::time_point deadline, Done done);
    // Reads what has arrived, waiting at most `timeout` for it, and handles it.
    bool readEvents(std::chrono::milliseconds timeout);

    WaylandToplevel *toplevel(WindowId id);

    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    zwlr_foreign_toplevel_manager_v1 *toplevelManager = nullptr;
    zwp_virtual_keyboard_manager_v1 *keyboardManager = nullptr;
    std::map<WindowId, std::unique_ptr<WaylandToplevel>> toplevels;
    WindowId nextId = 1;
    std::uint64_t focusCount = 0;
    bool broken = false;
};

template <typename Done> bool WaylandConnection::Native::waitUntil(Clock::time_point deadline, Done done)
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
