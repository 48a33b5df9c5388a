// The plainest typer KWin allows, to measure against: activates the window titled T
// through KWin's window management, then sends each character of a file as the key of a
// US layout through fake input, with a round trip every 32 keys and, given --delay-us, a
// pause after each; a character the layout lacks cannot be typed this way and is left
// out. Usage: brindle-bench-fakeinput --title T --file F [--delay-us N]

#include "fake-input-client-protocol.h"
#include "plasma-window-management-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Connects to the Wayland display, binds the two KWin globals and types a file as key events.
// Everything runs on one thread: the listener callbacks fire only inside the round trips in main,
// filling the two pointers here and the window list that main then reads. The order matters:
// globals first, then windows, then their titles, then activation, and only then keys. Each
// character goes through usKey, which turns it into a key code and a Shift flag or rejects it.
org_kde_kwin_fake_input *g_fake = nullptr;
org_kde_plasma_window_management *g_windows = nullptr;
struct Window {
    org_kde_plasma_window *handle;
    std::string title;
};
// Holds pointers, so the address given to a window's listener stays valid when the vector grows.
std::vector<Window *> g_list;

// evdev codes of a US keyboard, and whether Shift picks the character.
bool usKey(char c, unsigned &code, bool &shift)
{
    // The two tables run in parallel: the same row and column is the same physical key, without
    // and with Shift.
    static const char *const rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static const char *const shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    // The code of each row's leftmost key; codes rise by one along a row, so code is first plus
    // column. '+' is row 0, column 11 of the shifted table: 2 + 11 = 13 with Shift. 'd' is row 2,
    // column 2: 30 + 2 = 32 without.
    static const unsigned first[] = {2, 16, 30, 43};
    if (c == ' ') {
        code = 57;
        shift = false;
        return true;
    }
    if (c == '\n') {
        code = 28;
        shift = false;
        return true;
    }
    for (int r = 0; r < 4; ++r) {
        for (int s = 0; s < 2; ++s) {
            const char *at = std::strchr(s ? shifted[r] : rows[r], c);
            // strchr also finds the terminating zero, so without the test of c a NUL byte would
            // count as a key just past the row's end.
            if (c && at) {
                code = first[r] + unsigned(at - (s ? shifted[r] : rows[r]));
                shift = s;
                return true;
            }
        }
    }
    return false;
}

// The data pointer is the Window that onWindow registered; its title is empty until this event
// arrives.
void onTitle(void *d, org_kde_plasma_window *, const char *t)
{
    static_cast<Window *>(d)->title = t;
}
// These handlers do nothing, but libwayland aborts on an event whose listener slot is null, so
// each slot needs a function of the matching signature.
void onInt(void *, org_kde_plasma_window *, int32_t) {}
void onUint(void *, org_kde_plasma_window *, uint32_t) {}
void onText(void *, org_kde_plasma_window *, const char *) {}
void onNothing(void *, org_kde_plasma_window *) {}
void onParent(void *, org_kde_plasma_window *, org_kde_plasma_window *) {}
void onGeometry(void *, org_kde_plasma_window *, int32_t, int32_t, uint32_t, uint32_t) {}
void onMenu(void *, org_kde_plasma_window *, const char *, const char *) {}
// Slots are matched to events by position, in the order of the protocol file.
const org_kde_plasma_window_listener WindowListener = {
    onTitle,    onText, onUint, onInt,  onText, onNothing, onNothing, onParent, onGeometry,
    onNothing,  onUint, onText, onText, onMenu, onText,    onText,    onText,
#ifdef ORG_KDE_PLASMA_WINDOW_CLIENT_GEOMETRY_SINCE_VERSION
    onGeometry, // in newer protocol files; not sent at the version we bind
#endif
};

void onWindow(void *, org_kde_plasma_window_management *m, uint32_t, const char *uuid)
{
    auto *w = new Window{org_kde_plasma_window_management_get_window_by_uuid(m, uuid), {}};
    org_kde_plasma_window_add_listener(w->handle, &WindowListener, w);
    g_list.push_back(w);
}

const org_kde_plasma_window_management_listener ManagementListener = {
    [](void *, org_kde_plasma_window_management *, uint32_t) {},
    [](void *, org_kde_plasma_window_management *, uint32_t) {},
    [](void *, org_kde_plasma_window_management *, wl_array *) {},
    [](void *, org_kde_plasma_window_management *, const char *) {},
    onWindow,
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
    [](void *, org_kde_plasma_window_management *) {},
#endif
};

// Binding above the advertised version is a protocol error, hence the version tests. A global that
// is absent or too old leaves its pointer null, which main checks.
void onGlobal(void *, wl_registry *r, uint32_t name, const char *iface, uint32_t version)
{
    if (!std::strcmp(iface, org_kde_kwin_fake_input_interface.name) && version >= 4)
        g_fake = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, 4));
    if (!std::strcmp(iface, org_kde_plasma_window_management_interface.name) && version >= 13) {
        g_windows = static_cast<org_kde_plasma_window_management *>(
            wl_registry_bind(r, name, &org_kde_plasma_window_management_interface, 13));
        org_kde_plasma_window_management_add_listener(g_windows, &ManagementListener, nullptr);
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string title, file;
    long delayUs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--delay-us"))
            delayUs = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--title"))
            title = argv[i + 1];
        else if (!std::strcmp(argv[i], "--file"))
            file = argv[i + 1];
    }
    std::ifstream in(file, std::ios::binary);
    if (title.empty() || !in) {
        std::fprintf(stderr, "usage: brindle-bench-fakeinput --title T --file F\n");
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return 1;
    static const wl_registry_listener listener = {onGlobal, [](void *, wl_registry *, uint32_t) {}};
    wl_registry_add_listener(wl_display_get_registry(display), &listener, nullptr);
    // Each trip depends on the one before: the first delivers the globals, the second the windows
    // of the management object bound then, the third the titles of those windows.
    for (int i = 0; i < 3; ++i)
        wl_display_roundtrip(display);
    if (!g_fake || !g_windows) {
        std::fprintf(stderr,
                     "brindle-bench-fakeinput: KWin did not grant fake input and window management\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(g_fake, "bench", "typing benchmark");
    for (Window *w : g_list)
        if (w->title == title)
            org_kde_plasma_window_set_state(w->handle, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                            ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
    // Activation is only a request: the trip makes sure KWin has processed it, and the pause
    // leaves time for the focus to move before the first key.
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int sent = 0;
    for (char c : text.str()) {
        unsigned code = 0;
        bool shift = false;
        if (!usKey(c, code, shift))
            continue;
        // Shift goes down before the key and up after it, so it never carries over to the next
        // character.
        if (shift)
            org_kde_kwin_fake_input_keyboard_key(g_fake, 42, 1);
        org_kde_kwin_fake_input_keyboard_key(g_fake, code, 1);
        org_kde_kwin_fake_input_keyboard_key(g_fake, code, 0);
        if (shift)
            org_kde_kwin_fake_input_keyboard_key(g_fake, 42, 0);
        if (delayUs > 0) {
            // Requests sit in the client's buffer until flushed; without this the key would wait
            // out the pause too.
            wl_display_flush(display);
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        }
        // Unpaced, KWin outran the Qt window's queue and dropped it after some 100
        // characters; a round trip every 32 keys, as KWin has handled them, keeps it.
        if (++sent % 32 == 0 && wl_display_roundtrip(display) < 0)
            return 1;
    }
    // Up to 31 characters may have followed the last round trip; this one has them handled before
    // the connection closes.
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
