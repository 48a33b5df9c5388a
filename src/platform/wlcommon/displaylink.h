#pragma once

// For the backends' private headers only: it brings in wayland-client.

#include <wayland-client.h>

#include <chrono>

namespace brindle::platform {

// Our own connection to a Wayland compositor, as far as every backend uses it alike:
// connecting, sending, waiting for answers and events, and noticing that it broke. A
// backend's connection derives from it and adds its globals and their listeners; it
// destroys those in its destructor, before this one lets go of the registry and the
// display.
struct DisplayLink {
    using Clock = std::chrono::steady_clock;

    // Connects (`name` as for wl_display_connect: nullptr means $WAYLAND_DISPLAY), has
    // `listener` told of the globals with `data`, and makes `roundtrips` round trips so
    // that what the globals announce in turn has come. False when no compositor answers
    // or the connection broke on the way.
    bool connect(const char *name, const wl_registry_listener &listener, void *data, int roundtrips);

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

    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    bool broken = false;

protected:
    DisplayLink() = default;
    ~DisplayLink();
    DisplayLink(const DisplayLink &) = delete;
    DisplayLink &operator=(const DisplayLink &) = delete;
};

template <typename Done> bool DisplayLink::waitUntil(Clock::time_point deadline, Done done)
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
