/*
 * Drives one wayland-client connection: connect() opens it and makes the first round trips, and
 * roundtrip() and readEvents() both flush before they wait, so that requests are out before
 * answers are expected. A library error on the open connection sets `broken`, which nothing here
 * clears, so later calls return false at once.
 */
#include "displaylink.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace brindle::platform {

DisplayLink::~DisplayLink()
{
    if (registry)
        wl_registry_destroy(registry);
    if (display)
        wl_display_disconnect(display);
}

bool DisplayLink::connect(const char *name, const wl_registry_listener &listener, void *data, int roundtrips)
{
    display = wl_display_connect(name);
    if (!display)
        return false;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, data);
    for (int i = 0; i < roundtrips; ++i) {
        if (!roundtrip())
            return false;
    }
    return true;
}

bool DisplayLink::flush()
{
    while (!broken) {
        if (wl_display_flush(display) >= 0)
            return true;
        if (errno != EAGAIN) {
            broken = true;
            break;
        }
        // The compositor reads slower than we write: wait for room.
        pollfd p{wl_display_get_fd(display), POLLOUT, 0};
        // After a second without room, or a signal, the flush is simply tried again.
        if (poll(&p, 1, 1000) < 0 && errno != EINTR)
            broken = true;
    }
    return false;
}

bool DisplayLink::roundtrip()
{
    if (broken || !flush())
        return false;
    if (wl_display_roundtrip(display) < 0)
        broken = true;
    return !broken;
}

bool DisplayLink::readEvents(std::chrono::milliseconds timeout)
{
    if (broken)
        return false;
    // The library refuses to prepare a read while events are queued, so those are handled first.
    // Once it agrees, the read must be either done or cancelled.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            broken = true;
            return false;
        }
    }
    if (!flush()) {
        wl_display_cancel_read(display);
        return false;
    }
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    const int ready = poll(&p, 1, int(std::max<std::chrono::milliseconds::rep>(0, timeout.count())));
    if (ready > 0) {
        if (wl_display_read_events(display) < 0)
            broken = true;
    } else {
        // A timeout is no failure: the result tells whether the connection holds, not whether
        // events came.
        wl_display_cancel_read(display);
    }
    if (!broken && wl_display_dispatch_pending(display) < 0)
        broken = true;
    return !broken;
}

} // namespace brindle::platform
