/*
 * Turns what KWin sends on one connection into plain state that callers query between reads: a map
 * of windows, their stacking order, the keymap text and a serial for it. open() connects with the
 * registry listener, and onGlobal binds what is announced. The seat leads on to onCapabilities and
 * onKeymap, and the window management to addWindow, whose listener keeps each KWinWindow current.
 * Listeners run only while events are read, so an answer is as old as the last dispatch() or round
 * trip.
 */
#include "kwinconnection.h"

#include "kwinnative_p.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindle::platform {

namespace {

using Native = KWinConnection::Native;

// Versions we were written against; KWin may offer newer ones.
constexpr std::uint32_t WindowManagementVersion = 16;
constexpr std::uint32_t FakeInputVersion = 4; // the first with keyboard keys

constexpr std::uint32_t Minimized = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
constexpr std::uint32_t Maximized = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED;
constexpr std::uint32_t Active = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;

// The data pointer is the KWinWindow that addWindow registered. The map holds it through a
// pointer, so its address stays the same as other windows come and go.
KWinWindow &of(void *data)
{
    return *static_cast<KWinWindow *>(data);
}

void onTitle(void *data, org_kde_plasma_window *, const char *title)
{
    of(data).title = title ? title : "";
}

void onAppId(void *data, org_kde_plasma_window *, const char *appId)
{
    of(data).appId = appId ? appId : "";
}

// With focusCount at 4, a window turning active gets focusOrder 5, and a further event with the
// active bit still set leaves it at 5. A maximised window that is minimised and loses its
// maximised bit in the same event keeps wasMaximized true; the next event without the minimised
// bit sets it afresh.
void onState(void *data, org_kde_plasma_window *, std::uint32_t state)
{
    KWinWindow &w = of(data);
    // Every change comes, in order, while the connection is read: the windows' order of
    // focus is the order in which they became active.
    if ((state & Active) && !(w.state & Active))
        w.focusOrder = ++w.owner->focusCount;
    // Stored only after the focus test above, which needs the old bits to tell becoming active
    // from staying active.
    w.state = state;
    // Whether KWin keeps the maximised state while a window is minimised or not, what
    // counts is the state it had when it went.
    if (!(state & Minimized) || (state & Maximized))
        w.wasMaximized = state & Maximized;
}

void onUnmapped(void *data, org_kde_plasma_window *handle)
{
    KWinWindow &w = of(data);
    // Copied out because the erase below frees w, and the map must not be reached through it then.
    Native *owner = w.owner;
    // Once the proxy is destroyed libwayland delivers nothing more to it, so no later event can
    // reach the freed KWinWindow.
    org_kde_plasma_window_destroy(handle);
    owner->windows.erase(w.id); // w is gone from here on
}

// Until this event a window may already be in the map without its title, app id or state.
void onInitialState(void *data, org_kde_plasma_window *)
{
    of(data).described = true;
}

// libwayland aborts the program when an event arrives whose listener entry is null, so events of
// no interest still need a function.
void onNumber(void *, org_kde_plasma_window *, std::int32_t) {}
void onText(void *, org_kde_plasma_window *, const char *) {}
void onNothing(void *, org_kde_plasma_window *) {}
void onParent(void *, org_kde_plasma_window *, org_kde_plasma_window *) {}
void onGeometry(void *, org_kde_plasma_window *, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}
void onPid(void *, org_kde_plasma_window *, std::uint32_t) {}
void onMenu(void *, org_kde_plasma_window *, const char *, const char *) {}

// libwayland picks an entry by the event's number in the protocol, so the order here is fixed.
// Many entries share a signature, and the compiler would not notice two of them swapped.
const org_kde_plasma_window_listener WindowListener = {
    onTitle,    onAppId, onState, onNumber, onText, onUnmapped, onInitialState, onParent, onGeometry,
    onNothing,  onPid,   onText,  onText,   onMenu, onText,     onText,         onText,
#ifdef ORG_KDE_PLASMA_WINDOW_CLIENT_GEOMETRY_SINCE_VERSION
    onGeometry, // in newer protocol files; not sent at the version we bind
#endif
};

// The id comes from our own counter, not from KWin's number or uuid. The listener is added before
// any further events are read, so the window's first description is not lost.
void addWindow(Native &native, org_kde_plasma_window *handle, std::string uuid)
{
    auto w = std::make_unique<KWinWindow>();
    w->owner = &native;
    w->id = native.nextId++;
    w->uuid = std::move(uuid);
    w->handle = handle;
    org_kde_plasma_window_add_listener(handle, &WindowListener, w.get());
    native.windows.emplace(w->id, std::move(w));
}

void onShowDesktop(void *, org_kde_plasma_window_management *, std::uint32_t) {}

void onWindow(void *data, org_kde_plasma_window_management *manager, std::uint32_t id)
{
    // Older KWin names windows by number only; newer ones announce them twice, the
    // second time with their uuid, which is what we take there.
    if (org_kde_plasma_window_management_get_version(manager) >= 13)
        return;
    // The number in decimal stands in for the uuid here: window 42 gets "42".
    auto &native = *static_cast<Native *>(data);
    addWindow(native, org_kde_plasma_window_management_get_window(manager, id), std::to_string(id));
}

void onStacking(void *, org_kde_plasma_window_management *, wl_array *) {}

void onStackingUuids(void *data, org_kde_plasma_window_management *, const char *uuids)
{
    auto &native = *static_cast<Native *>(data);
    // Each event carries the whole order, so the list is built anew; a null string leaves it
    // empty.
    native.stacking.clear();
    std::string_view rest(uuids ? uuids : "");
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        // Empty names are skipped: "a;;b;" gives a and b. Without a further semicolon, substr
        // takes all that is left.
        if (end != 0)
            native.stacking.emplace_back(rest.substr(0, end));
        // Must leave before the line below: npos + 1 wraps to 0, which would remove nothing and
        // loop for ever.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
}

void onWindowWithUuid(void *data, org_kde_plasma_window_management *manager, std::uint32_t, const char *uuid)
{
    auto &native = *static_cast<Native *>(data);
    addWindow(native, org_kde_plasma_window_management_get_window_by_uuid(manager, uuid), uuid);
}

const org_kde_plasma_window_management_listener ManagementListener = {
    onShowDesktop,
    onWindow,
    onStacking,
    onStackingUuids,
    onWindowWithUuid,
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
    [](void *, org_kde_plasma_window_management *) {}, // in newer protocol files; not sent at our version
#endif
};

void onKeymap(void *data, wl_keyboard *, std::uint32_t format, std::int32_t fd, std::uint32_t size)
{
    auto &native = *static_cast<Native *>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            const char *text = static_cast<const char *>(map);
            // Cut at the terminating null, which the size may count: the injector compares this
            // text for equality with one it compiles itself. The size bounds the search should
            // there be no null.
            native.keymap.assign(text, strnlen(text, size));
            munmap(map, size);
            // Raised even when the text is the same as before. The injector notes the serial
            // before it asks for a reload and waits for it to change, and it reads its table of
            // characters anew when the serial differs.
            ++native.keymapSerial;
        }
    }
    // The descriptor is ours whatever the format and whether or not the mapping worked; left open,
    // one would leak with each keymap.
    close(fd);
}

void onEnter(void *, wl_keyboard *, std::uint32_t, wl_surface *, wl_array *) {}
void onLeave(void *, wl_keyboard *, std::uint32_t, wl_surface *) {}
void onKey(void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onModifiers(void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t)
{
}
void onRepeat(void *, wl_keyboard *, std::int32_t, std::int32_t) {}

const wl_keyboard_listener KeyboardListener = {onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeat};

void onCapabilities(void *data, wl_seat *seat, std::uint32_t capabilities)
{
    auto &native = *static_cast<Native *>(data);
    // Capabilities can be announced repeatedly; the second test keeps one keyboard, with one
    // listener, for the connection's life.
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !native.keyboard) {
        native.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(native.keyboard, &KeyboardListener, &native);
    }
}

void onSeatName(void *, wl_seat *, const char *) {}

const wl_seat_listener SeatListener = {onCapabilities, onSeatName};

void onGlobal(void *data, wl_registry *registry, std::uint32_t name, const char *interface,
              std::uint32_t version)
{
    auto *native = static_cast<Native *>(data);
    const std::string_view iface(interface);
    // rfind from position 0 is a test for a prefix. It comes before the binding, so a global
    // counts as a sign of KWin even if it is not one we bind.
    if (iface.rfind("org_kde_kwin_", 0) == 0 || iface.rfind("org_kde_plasma_", 0) == 0)
        native->kwinGlobals = true;
    if (iface == wl_seat_interface.name && !native->seat) {
        // Binding above the offered version is a protocol error that ends the connection, hence
        // the lower of the two: 9 offered binds 5, 3 offered binds 3.
        native->seat = static_cast<wl_seat *>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
        wl_seat_add_listener(native->seat, &SeatListener, native);
    } else if (iface == org_kde_plasma_window_management_interface.name && !native->windowManagement) {
        native->windowManagement = static_cast<org_kde_plasma_window_management *>(
            wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface,
                             std::min(version, WindowManagementVersion)));
        org_kde_plasma_window_management_add_listener(native->windowManagement, &ManagementListener, native);
    } else if (iface == org_kde_kwin_fake_input_interface.name && !native->fakeInput &&
               version >= FakeInputVersion) {
        // The version is fixed, since the condition above has ruled out anything lower; an older
        // fake input stays unbound and canType() false.
        native->fakeInput = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, FakeInputVersion));
    } else if (iface == ClipboardHandover::interfaceName()) {
        native->clipboard.bind(registry, name, version);
    }
}

void onGlobalRemove(void *, wl_registry *, std::uint32_t) {}

const wl_registry_listener RegistryListener = {onGlobal, onGlobalRemove};

} // namespace

KWinConnection::Native::~Native()
{
    // As in onUnmapped, the handles are destroyed by hand before their entries go, and here before
    // the manager they came from.
    for (auto &[id, w] : windows)
        org_kde_plasma_window_destroy(w->handle);
    windows.clear();
    if (windowManagement)
        org_kde_plasma_window_management_destroy(windowManagement);
    if (fakeInput)
        org_kde_kwin_fake_input_destroy(fakeInput);
    if (keyboard)
        wl_keyboard_destroy(keyboard);
    if (seat)
        wl_seat_destroy(seat);
}

// The pointer is good only until events are next read, since onUnmapped may free the window. Keep
// the id across a round trip and look it up again.
KWinWindow *KWinConnection::Native::window(WindowId id)
{
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
}

// 0 means that no window is active; the injector then types without checking the focus.
WindowId KWinConnection::Native::activeWindow() const
{
    for (const auto &[id, w] : windows)
        if (w->state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE)
            return id;
    return 0;
}

std::unique_ptr<KWinConnection> KWinConnection::open(const char *name)
{
    // The listeners keep this address as their data. Moving the unique_ptr into the connection
    // below leaves the Native itself where it is.
    auto native = std::make_unique<Native>();
    // The globals; the seat's keyboard and the windows; their keymap and states.
    if (!native->connect(name, RegistryListener, native.get(), 3))
        return nullptr;
    return std::unique_ptr<KWinConnection>(new KWinConnection(std::move(native)));
}

KWinConnection::KWinConnection(std::unique_ptr<Native> native) : m_native(std::move(native)) {}

KWinConnection::~KWinConnection() = default;

bool KWinConnection::isKWin() const
{
    return m_native->kwinGlobals;
}

bool KWinConnection::canFindWindows() const
{
    return m_native->windowManagement != nullptr;
}

// The keymap is needed as well as the protocol: the key for a character is looked up in it.
bool KWinConnection::canType() const
{
    return m_native->fakeInput && m_native->keyboard && !m_native->keymap.empty();
}

std::string KWinConnection::missingGrant() const
{
    if (canFindWindows() && canType())
        return {};
    return "KWin lets a program see other windows and type into them only when its installed desktop entry "
           "asks for it: install Brindle Deck's package (or copy its org.brindledeck.BrindleDeck.desktop, "
           "which carries "
           "\"X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\" "
           "and the program's full path in Exec, to ~/.local/share/applications) and start Brindle Deck "
           "again.";
}

std::optional<std::string> KWinConnection::compositorVariable(const char *name) const
{
    // The kernel names the process at the other end of the socket, and its environment is then
    // read from /proc.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0)
        return std::nullopt;
    std::FILE *f = std::fopen(("/proc/" + std::to_string(peer.pid) + "/environ").c_str(), "rbe");
    if (!f)
        return std::nullopt;
    std::string all;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        all.append(buffer, n);
    std::fclose(f);
    // The equals sign keeps HOME from matching HOMEPATH.
    const std::string prefix = std::string(name) + "=";
    for (std::size_t at = 0; at < all.size();) {
        // In "A=1\0HOME=/u\0" the first entry ends at 3 and the next starts at 4. For HOME, the
        // end is 11 and the prefix 5 long, so the 2 characters from 9 are returned. The minimum
        // serves a last entry with no null after it. A variable set to nothing gives an empty
        // string, not nullopt.
        const std::size_t end = std::min(all.find('\0', at), all.size());
        if (all.compare(at, prefix.size(), prefix) == 0)
            return all.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return std::nullopt;
}

// The injector's journal and guard work in this folder, so KWin's own environment comes before
// ours. A relative XDG_CONFIG_HOME is passed over, as the XDG specification asks.
std::string KWinConnection::compositorConfigHome() const
{
    if (auto config = compositorVariable("XDG_CONFIG_HOME");
        config && !config->empty() && (*config)[0] == '/')
        return *config;
    if (auto home = compositorVariable("HOME"); home && !home->empty())
        return *home + "/.config";
    // KWin's environment is out of reach: it is likely ours.
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return config;
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

int KWinConnection::fd() const
{
    return wl_display_get_fd(m_native->display);
}

// Runs the listeners above, so windows may be added, changed or freed before it returns.
bool KWinConnection::dispatch()
{
    return m_native->readEvents(std::chrono::milliseconds(0));
}

} // namespace brindle::platform
