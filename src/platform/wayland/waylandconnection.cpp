/*
 * Binds the compositor's globals for finding windows and typing, and keeps a record of each
 * foreign window up to date from the compositor's events. open() connects, onGlobal binds the seat
 * and the managers, onToplevel makes a record per announced window, and that window's handlers
 * gather its properties in `pending` until onDone makes them current. The handlers reach their
 * Native or WaylandToplevel through a raw data pointer, so both stay at one heap address while
 * their proxies exist. Reading events, as dispatch() does, can delete records: a pointer from
 * toplevel() must not be kept across it.
 */
#include "waylandconnection.h"

#include "waylandnative_p.h"

#include <algorithm>
#include <cstring>

namespace brindle::platform {

namespace {

using Native = WaylandConnection::Native;

// The foreign-toplevel states as the protocol numbers them.
constexpr std::uint32_t StateMaximized = 0, StateMinimized = 1, StateActivated = 2;

// Versions we were written against; a compositor may offer newer ones.
constexpr std::uint32_t ToplevelManagerVersion = 3;

// A change waits in pending until onDone, so that no reader sees a new title beside an old state.
void onTitle(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *title)
{
    static_cast<WaylandToplevel *>(data)->pending.title = title ? title : "";
}

void onAppId(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *appId)
{
    static_cast<WaylandToplevel *>(data)->pending.appId = appId ? appId : "";
}

// Fills both the enter and the leave slot of ToplevelListener. The empty handlers are needed:
// libwayland aborts on an event whose listener entry is null.
void onOutput(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}

void onState(void *data, zwlr_foreign_toplevel_handle_v1 *, wl_array *states)
{
    auto &p = static_cast<WaylandToplevel *>(data)->pending;
    // The array names only the states that hold now, so one it leaves out has ended: {0, 2} sets
    // maximized and activated and clears minimized.
    p.activated = p.minimized = p.maximized = false;
    const auto *state = static_cast<const std::uint32_t *>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        switch (state[i]) {
        case StateMaximized:
            p.maximized = true;
            break;
        case StateMinimized:
            p.minimized = true;
            break;
        case StateActivated:
            p.activated = true;
            break;
        default:
            break;
        }
    }
}

// Only the step from not activated to activated takes a new number, so a title change of the
// active window keeps its place. With the count at 0, activating A, B and A again leaves B at 2
// and A at 3. The test needs the old t.activated and so comes before the copying.
void onDone(void *data, zwlr_foreign_toplevel_handle_v1 *)
{
    auto &t = *static_cast<WaylandToplevel *>(data);
    // Every state change comes, in order, while the connection is read: the windows'
    // order of focus is the order in which they became activated.
    if (t.pending.activated && !t.activated)
        t.focusOrder = ++t.owner->focusCount;
    t.title = t.pending.title;
    t.appId = t.pending.appId;
    t.activated = t.pending.activated;
    t.minimized = t.pending.minimized;
    t.maximized = t.pending.maximized;
    // Some compositors drop the maximised state while a window is minimised, others
    // keep both: what counts is the state it had when it went.
    if (!t.minimized || t.maximized)
        t.wasMaximized = t.maximized;
    t.described = true;
}

void onClosed(void *data, zwlr_foreign_toplevel_handle_v1 *handle)
{
    auto *t = static_cast<WaylandToplevel *>(data);
    // Fetched first, because erase() frees the record that holds it. The handle goes before the
    // record, so that no later event is delivered to freed memory.
    Native *owner = t->owner;
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    owner->toplevels.erase(t->id); // t is gone from here on
}

void onParent(void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) {}

// libwayland picks the handler by position, so the entries must keep the protocol's event order.
const zwlr_foreign_toplevel_handle_v1_listener ToplevelListener = {
    onTitle, onAppId, onOutput, onOutput, onState, onDone, onClosed, onParent,
};

void onToplevel(void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *handle)
{
    auto *native = static_cast<Native *>(data);
    auto t = std::make_unique<WaylandToplevel>();
    t->owner = native;
    t->id = native->nextId++;
    t->handle = handle;
    // The listener is added inside this callback, before the window's own events are dispatched.
    // t.get() stays valid after the move below, which hands over ownership but leaves the object
    // where it is.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &ToplevelListener, t.get());
    native->toplevels.emplace(t->id, std::move(t));
}

void onFinished(void *data, zwlr_foreign_toplevel_manager_v1 *manager)
{
    auto *native = static_cast<Native *>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    // Cleared so that the destructor does not destroy the manager twice, and canFindWindows()
    // turns false.
    if (native->toplevelManager == manager)
        native->toplevelManager = nullptr;
}

const zwlr_foreign_toplevel_manager_v1_listener ManagerListener = {onToplevel, onFinished};

void onGlobal(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
              std::uint32_t version)
{
    auto *native = static_cast<Native *>(data);
    const std::string_view iface(interface);
    // The first seat is the user's: the one desktops have.
    if (iface == wl_seat_interface.name && !native->seat) {
        native->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (iface == zwlr_foreign_toplevel_manager_v1_interface.name && !native->toplevelManager) {
        // Binding above the offered version is a protocol error, and above ours could bring events
        // ManagerListener has no slot for: an offer of 5 binds 3, an offer of 2 binds 2.
        native->toplevelManager = static_cast<zwlr_foreign_toplevel_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                             std::min(version, ToplevelManagerVersion)));
        zwlr_foreign_toplevel_manager_v1_add_listener(native->toplevelManager, &ManagerListener, native);
    } else if (iface == zwp_virtual_keyboard_manager_v1_interface.name && !native->keyboardManager) {
        native->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (iface == ClipboardHandover::interfaceName()) {
        native->clipboard.bind(registry, name, version);
    }
}

void onGlobalRemove(void *, wl_registry *, std::uint32_t) {}

const wl_registry_listener RegistryListener = {onGlobal, onGlobalRemove};

} // namespace

WaylandConnection::Native::~Native()
{
    // Windows closed earlier have left the map in onClosed, so no handle is destroyed twice.
    for (auto &[id, t] : toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
    toplevels.clear();
    if (toplevelManager)
        zwlr_foreign_toplevel_manager_v1_destroy(toplevelManager);
    if (keyboardManager)
        zwp_virtual_keyboard_manager_v1_destroy(keyboardManager);
    if (seat)
        wl_seat_destroy(seat);
}

WaylandToplevel *WaylandConnection::Native::toplevel(WindowId id)
{
    auto it = toplevels.find(id);
    return it == toplevels.end() ? nullptr : it->second.get();
}

std::unique_ptr<WaylandConnection> WaylandConnection::open(const char *name)
{
    auto native = std::make_unique<Native>();
    // The globals, then the windows the toplevel manager announces, then their states.
    if (!native->connect(name, RegistryListener, native.get(), 2))
        return nullptr;
    // The listeners hold native.get(), which stays the same when the unique_ptr moves. make_unique
    // cannot reach the private constructor.
    return std::unique_ptr<WaylandConnection>(new WaylandConnection(std::move(native)));
}

WaylandConnection::WaylandConnection(std::unique_ptr<Native> native) : m_native(std::move(native)) {}

// Defined here because unique_ptr needs the complete Native to delete it.
WaylandConnection::~WaylandConnection() = default;

bool WaylandConnection::canFindWindows() const
{
    // The seat is required too, as the protocol's activate request names one; creating a virtual
    // keyboard does as well.
    return m_native->seat && m_native->toplevelManager;
}

bool WaylandConnection::canType() const
{
    return m_native->seat && m_native->keyboardManager;
}

int WaylandConnection::fd() const
{
    return wl_display_get_fd(m_native->display);
}

bool WaylandConnection::dispatch()
{
    return m_native->readEvents(std::chrono::milliseconds(0));
}

} // namespace brindle::platform
