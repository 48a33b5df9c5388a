/*
 * Watches KWin's windows and injects input over a Wayland connection of its own. The constructor
 * binds the two KWin protocols and makes round trips until the first windows and their details are
 * in. Callbacks run inside such round trips, on the calling thread, and write into the Window
 * records that Private owns; between calls nothing is updated. Check ready() before click(), tap()
 * or activate(), which use the bound objects without testing them.
 */
#include "kwinprobe.h"

#include "fake-input-client-protocol.h"
#include "plasma-window-management-client-protocol.h"

#include <wayland-client.h>

#include <cstring>
#include <map>
#include <string>

namespace brindle::e2e::kwin {

namespace {

// libwayland holds a raw pointer to this record as listener data, so its address must not change
// while the connection lives.
struct Window {
    org_kde_plasma_window *handle = nullptr;
    Seen seen;
    bool gone = false;
};

void onTitle(void *d, org_kde_plasma_window *, const char *t)
{
    static_cast<Window *>(d)->seen.title = QString::fromUtf8(t);
}
void onAppId(void *d, org_kde_plasma_window *, const char *t)
{
    static_cast<Window *>(d)->seen.appId = QString::fromUtf8(t);
}
void onState(void *d, org_kde_plasma_window *, uint32_t s)
{
    // Each event carries the whole bit mask, so a window that loses the focus becomes inactive
    // through an event without this bit.
    static_cast<Window *>(d)->seen.active = s & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
}
void onUnmapped(void *d, org_kde_plasma_window *)
{
    // Only marks the record. Erasing it here would free memory that the listener still points to.
    static_cast<Window *>(d)->gone = true;
}
void onGeometry(void *d, org_kde_plasma_window *, int32_t x, int32_t y, uint32_t w, uint32_t h)
{
    Seen &s = static_cast<Window *>(d)->seen;
    s.x = x;
    s.y = y;
    s.width = int(w);
    s.height = int(h);
}
// libwayland aborts when an event arrives whose listener entry is null, so events of no interest
// get empty handlers too.
void onInt(void *, org_kde_plasma_window *, int32_t) {}
void onText(void *, org_kde_plasma_window *, const char *) {}
void onNothing(void *, org_kde_plasma_window *) {}
void onParent(void *, org_kde_plasma_window *, org_kde_plasma_window *) {}
void onPid(void *, org_kde_plasma_window *, uint32_t) {}
void onMenu(void *, org_kde_plasma_window *, const char *, const char *) {}

// The entries follow the order of the events in the protocol. The compiler checks only the
// signatures: swapping onTitle and onAppId would build and mix up the two strings.
const org_kde_plasma_window_listener WindowListener = {
    onTitle,    onAppId, onState, onInt,  onText, onUnmapped, onNothing, onParent, onGeometry,
    onNothing,  onPid,   onText,  onText, onMenu, onText,     onText,    onText,
#ifdef ORG_KDE_PLASMA_WINDOW_CLIENT_GEOMETRY_SINCE_VERSION
    onGeometry, // in newer protocol files; not sent at the version we bind
#endif
};

} // namespace

struct Probe::Private {
    wl_display *display = nullptr;
    org_kde_kwin_fake_input *fake = nullptr;
    org_kde_plasma_window_management *management = nullptr;
    std::map<int, std::unique_ptr<Window>> windows; // in the order KWin announced them
    // Only grows, so keys stay unique and walking the map backwards meets the newest window first.
    int next = 0;

    static void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *iface,
                         uint32_t version)
    {
        auto *d = static_cast<Private *>(data);
        // Binding a higher version than the one offered is a protocol error that ends the
        // connection. An interface offered below the version needed stays unbound, and ready() is
        // then false.
        if (!std::strcmp(iface, org_kde_kwin_fake_input_interface.name) && version >= 4) {
            d->fake = static_cast<org_kde_kwin_fake_input *>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
            org_kde_kwin_fake_input_authenticate(d->fake, "Brindle Deck tests", "clicks like a user");
        } else if (!std::strcmp(iface, org_kde_plasma_window_management_interface.name) && version >= 13) {
            d->management = static_cast<org_kde_plasma_window_management *>(
                wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, 13));
            // Static because libwayland keeps the pointer to the listener and does not copy the
            // table.
            static const org_kde_plasma_window_management_listener listener = {
                [](void *, org_kde_plasma_window_management *, uint32_t) {},
                [](void *, org_kde_plasma_window_management *, uint32_t) {},
                [](void *, org_kde_plasma_window_management *, wl_array *) {},
                [](void *, org_kde_plasma_window_management *, const char *) {},
                [](void *data, org_kde_plasma_window_management *m, uint32_t, const char *uuid) {
                    auto *d = static_cast<Private *>(data);
                    auto w = std::make_unique<Window>();
                    w->handle = org_kde_plasma_window_management_get_window_by_uuid(m, uuid);
                    // Attached right after the request for the handle, before any further event is
                    // dispatched, so the window's first title and state are not missed.
                    org_kde_plasma_window_add_listener(w->handle, &WindowListener, w.get());
                    // Moving the unique_ptr leaves the Window where it is, so the pointer given to
                    // the listener stays valid.
                    d->windows.emplace(d->next++, std::move(w));
                },
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
                [](void *, org_kde_plasma_window_management *) {},
#endif
            };
            org_kde_plasma_window_management_add_listener(d->management, &listener, d);
        }
    }
};

Probe::Probe() : m_d(std::make_unique<Private>())
{
    // A null name means the display that WAYLAND_DISPLAY names. If connecting fails, the probe
    // stays empty: ready() is false and windows() returns nothing.
    m_d->display = wl_display_connect(nullptr);
    if (!m_d->display)
        return;
    static const wl_registry_listener listener = {Private::onGlobal, [](void *, wl_registry *, uint32_t) {}};
    wl_registry *registry = wl_display_get_registry(m_d->display);
    wl_registry_add_listener(registry, &listener, m_d.get());
    // Each round trip answers what the one before it asked: the first brings the globals, which
    // are bound; the second the windows, whose handles are requested; the third their titles,
    // states and places.
    for (int i = 0; i < 3; ++i)
        wl_display_roundtrip(m_d->display);
}

Probe::~Probe()
{
    if (m_d->display)
        wl_display_disconnect(m_d->display);
}

bool Probe::ready() const
{
    return m_d->fake && m_d->management;
}

QList<Seen> Probe::windows()
{
    QList<Seen> out;
    if (!m_d->display)
        return out;
    // Takes in the events that have queued up since the last call, so the list is current.
    wl_display_roundtrip(m_d->display);
    for (auto &[n, w] : m_d->windows)
        if (!w->gone)
            out.push_back(w->seen);
    return out;
}

void Probe::click(int x, int y)
{
    constexpr uint32_t LeftButton = 0x110; // BTN_LEFT
    // Wayland's fixed-point numbers have 8 fraction bits, so an x of 100 is sent as 25600. The
    // motion must come first, as the button acts where the pointer is.
    org_kde_kwin_fake_input_pointer_motion_absolute(m_d->fake, wl_fixed_from_int(x), wl_fixed_from_int(y));
    org_kde_kwin_fake_input_button(m_d->fake, LeftButton, 1);
    org_kde_kwin_fake_input_button(m_d->fake, LeftButton, 0);
    // Requests wait in a buffer until flushed. The round trip sends them and returns once KWin has
    // handled them, though the clicked program may not have reacted yet.
    wl_display_roundtrip(m_d->display);
}

void Probe::tap(unsigned code, const QList<unsigned> &modifiers)
{
    // With code 47 and modifiers 29 and 42, KWin gets 29, 42 and 47 down, then 47, 29 and 42 up.
    for (unsigned m : modifiers)
        org_kde_kwin_fake_input_keyboard_key(m_d->fake, m, 1);
    org_kde_kwin_fake_input_keyboard_key(m_d->fake, code, 1);
    org_kde_kwin_fake_input_keyboard_key(m_d->fake, code, 0);
    for (unsigned m : modifiers)
        org_kde_kwin_fake_input_keyboard_key(m_d->fake, m, 0);
    wl_display_roundtrip(m_d->display);
}

void Probe::activate(const QString &title)
{
    // Called for its round trip, which refreshes the records searched below; the list itself is
    // dropped.
    windows();
    for (auto it = m_d->windows.rbegin(); it != m_d->windows.rend(); ++it) {
        if (!it->second->gone && it->second->seen.title == title) {
            // The first argument says which state bits to change, the second their new values, so
            // the other states stay as they are. Without a matching title nothing is sent and the
            // caller is not told.
            org_kde_plasma_window_set_state(it->second->handle, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                            ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
            wl_display_roundtrip(m_d->display);
            return;
        }
    }
}

} // namespace brindle::e2e::kwin
