/*
 * Drives and inspects an X server for tests, reading window and keyboard state and injecting keys,
 * focus changes and grabs. The main Display connection opens in the constructor and is used
 * without a null check elsewhere, so isOpen() must be true before other calls. Requests that
 * change server state are followed by XSync, so the server has processed them when the method
 * returns. The focus thief and keyboard grabber share one slot: a start method opens a second
 * connection with its own thread, and the matching finish method waits, stops it and reports the
 * result.
 */
#include "x11probe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace brindle::testing {

struct X11Probe::Private {
    Display *dpy = nullptr;

    Atom atom(const char *name) const { return XInternAtom(dpy, name, False); }

    // Reads a property as a list of 32-bit items. A property that is absent, has another type or
    // is not format 32 gives an empty vector, so callers cannot tell these cases apart.
    std::vector<unsigned long> longs(Window w, const char *property, Atom type) const
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *raw = nullptr;
        std::vector<unsigned long> out;
        if (XGetWindowProperty(dpy, w, atom(property), 0, 65536, False, type, &actualType, &format, &count,
                               &after, &raw) == Success &&
            raw) {
            // Xlib hands format 32 data back as an array of long, even where long is 64 bits wide,
            // so the buffer is read as unsigned long and not as a 32-bit type.
            if (format == 32)
                out.assign(reinterpret_cast<unsigned long *>(raw),
                           reinterpret_cast<unsigned long *>(raw) + count);
            XFree(raw);
        }
        return out;
    }

    // Sends a client message about w to the root window, where a window manager listens through
    // the substructure masks. The event starts zeroed, so the fifth data slot stays 0.
    void sendToRoot(Window w, const char *type, long l0, long l1, long l2, long l3)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(dpy, False);
    }
};

// State of one background helper. Its thread is the user of this connection once started, which
// keeps it apart from the main Display that the caller goes on using.
struct X11Probe::Thief {
    Display *dpy = nullptr;
    std::thread thread;
    std::atomic<bool> quit{false};
    // Set by the thread once its goal is reached: focus moved for the thief, keyboard grabbed for
    // the grabber.
    std::atomic<bool> stolen{false};
    std::atomic<int> grabbedKeys{0};

    // The order matters: the thread must see quit and be joined before its Display is closed,
    // because it uses that connection until it returns. Replacing or resetting m_thief therefore
    // blocks until the old thread has ended.
    ~Thief()
    {
        quit = true;
        if (thread.joinable())
            thread.join();
        if (dpy)
            XCloseDisplay(dpy);
    }
};

X11Probe::X11Probe() : m_d(std::make_unique<Private>())
{
    m_d->dpy = XOpenDisplay(nullptr);
}

X11Probe::~X11Probe()
{
    m_thief.reset();
    if (m_d->dpy)
        XCloseDisplay(m_d->dpy);
}

bool X11Probe::isOpen() const
{
    return m_d->dpy != nullptr;
}

bool X11Probe::hasWindowManager()
{
    const auto check = m_d->longs(DefaultRootWindow(m_d->dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !check.empty() && check[0] != 0;
}

// Returns the keycodes held down at this moment, in ascending order. The server reports 256 bits,
// one per keycode: keycode 38 is byte 4 (38 / 8), bit 6 (38 % 8).
std::vector<int> X11Probe::keysDown()
{
    char keys[32] = {};
    XQueryKeymap(m_d->dpy, keys);
    std::vector<int> down;
    for (int i = 0; i < 256; ++i)
        if (keys[i / 8] & (1 << (i % 8)))
            down.push_back(i);
    return down;
}

// Flattens the whole keycode to keysym table so that two dumps can be compared with ==. Three
// header values come first: lowest keycode, highest keycode and keysyms per keycode. With 8, 255
// and 7 the dump holds 3 + 248 * 7 = 1739 entries.
std::vector<unsigned long> X11Probe::keyboardMappingDump()
{
    int minKey = 0, maxKey = 0, per = 0;
    XDisplayKeycodes(m_d->dpy, &minKey, &maxKey);
    KeySym *syms = XGetKeyboardMapping(m_d->dpy, KeyCode(minKey), maxKey - minKey + 1, &per);
    std::vector<unsigned long> dump{static_cast<unsigned long>(minKey), static_cast<unsigned long>(maxKey),
                                    static_cast<unsigned long>(per)};
    if (syms) {
        dump.insert(dump.end(), syms, syms + (maxKey - minKey + 1) * per);
        XFree(syms);
    }
    return dump;
}

std::vector<std::string> X11Probe::netWmState(platform::WindowId window)
{
    std::vector<std::string> names;
    for (unsigned long a : m_d->longs(Window(window), "_NET_WM_STATE", XA_ATOM)) {
        if (char *name = XGetAtomName(m_d->dpy, Atom(a))) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

// Position is that of the window's own origin translated to root coordinates, so it holds however
// deeply the window is nested in frames. Width and height leave out the border.
X11Probe::Rect X11Probe::rootGeometry(platform::WindowId window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_d->dpy, Window(window), &attributes))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_d->dpy, Window(window), DefaultRootWindow(m_d->dpy), 0, 0, &x, &y, &child);
    return Rect{x, y, attributes.width, attributes.height};
}

// The result can also be one of X's special values, None (0) or PointerRoot (1), rather than a
// real window.
platform::WindowId X11Probe::focus()
{
    Window w = 0;
    int revert = 0;
    XGetInputFocus(m_d->dpy, &w, &revert);
    return w;
}

// Climbs parent by parent until the next one is the root, so a framed client yields its outermost
// frame. A window directly under the root yields itself, as does the root, whose parent is 0. A
// failed query yields 0.
platform::WindowId X11Probe::topLevelOf(platform::WindowId window)
{
    Window w = Window(window);
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(m_d->dpy, w, &root, &parent, &children, &n))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return w;
        w = parent;
    }
}

// Lists windows from bottom to top. With a window manager these are the client windows it
// publishes; without one they are the root's direct children, which include frames and unmapped
// windows but not clients nested inside a frame.
std::vector<platform::WindowId> X11Probe::stacking()
{
    std::vector<platform::WindowId> out;
    if (hasWindowManager()) {
        for (unsigned long w :
             m_d->longs(DefaultRootWindow(m_d->dpy), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
            out.push_back(w);
        return out;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(m_d->dpy, DefaultRootWindow(m_d->dpy), &root, &parent, &children, &n) && children) {
        out.assign(children, children + n);
        XFree(children);
    }
    return out;
}

// Asks the window manager through the EWMH state message, where 1 adds and 0 removes both atoms in
// one request. The last value, 2, marks the source as a pager. XSync covers only delivery to the
// server, so the window manager may act later.
void X11Probe::setMaximized(platform::WindowId window, bool maximized)
{
    m_d->sendToRoot(Window(window), "_NET_WM_STATE", maximized ? 1 : 0,
                    long(m_d->atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                    long(m_d->atom("_NET_WM_STATE_MAXIMIZED_HORZ")), 2);
}

void X11Probe::minimize(platform::WindowId window)
{
    XIconifyWindow(m_d->dpy, Window(window), DefaultScreen(m_d->dpy));
    XSync(m_d->dpy, False);
}

// Builds by hand the nesting a reparenting window manager would create: a frame under the root
// with the client at offset 10, 20 inside it. The client id is returned; topLevelOf() leads from
// it to the frame.
platform::WindowId X11Probe::createFramedClient(const std::string &title)
{
    Display *dpy = m_d->dpy;
    const Window frame = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 300, 300, 220, 140, 0, 0, 0);
    const Window client = XCreateSimpleWindow(dpy, frame, 10, 20, 200, 100, 0, 0, 0xffffff);
    const Atom wmState = m_d->atom("WM_STATE");
    // Format 32 property data must be passed as an array of long. The pair is the state and the
    // icon window, here none.
    const long state[2] = {NormalState, 0};
    XChangeProperty(dpy, client, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(state), 2);
    XStoreName(dpy, client, title.c_str());
    // The client is mapped first but becomes viewable only with its frame, so both appear
    // together.
    XMapWindow(dpy, client);
    XMapWindow(dpy, frame);
    XSync(dpy, False);
    return client;
}

platform::WindowId X11Probe::createTitledWindow(const std::string &title, long pid, const std::string &host)
{
    Display *dpy = m_d->dpy;
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 700, 500, 200, 100, 0, 0, 0xffffff);
    XStoreName(dpy, w, title.c_str());
    XChangeProperty(dpy, w, m_d->atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);
    XTextProperty machine{};
    // The cast only satisfies the field's type; the bytes are read, not written. The length leaves
    // out the terminating null.
    machine.value = reinterpret_cast<unsigned char *>(const_cast<char *>(host.c_str()));
    machine.encoding = XA_STRING;
    machine.format = 8;
    machine.nitems = host.size();
    XSetWMClientMachine(dpy, w, &machine);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    return w;
}

// Moves the focus to thief on the afterKeys-th key press reported on watched: with 3, two presses
// pass and the third triggers it. Returns false if the second connection cannot be opened.
bool X11Probe::startFocusThief(platform::WindowId watched, platform::WindowId thief, int afterKeys)
{
    m_thief = std::make_unique<Thief>();
    Thief &t = *m_thief;
    t.dpy = XOpenDisplay(nullptr);
    if (!t.dpy)
        return false;
    // Selected before this returns, so no key of the caller's is missed.
    XSelectInput(t.dpy, Window(watched), KeyPressMask);
    XSync(t.dpy, False);
    // Capturing t by reference is sound because the Thief lives on the heap and its destructor
    // joins this thread before the object goes away.
    t.thread = std::thread([&t, watched, thief, afterKeys] {
        int seen = 0;
        while (!t.quit) {
            // XPending comes before poll because events may already sit in Xlib's queue, where the
            // socket would not show them. The 5 ms limit bounds how long a quit request goes
            // unnoticed.
            if (!XPending(t.dpy)) {
                pollfd fd{ConnectionNumber(t.dpy), POLLIN, 0};
                poll(&fd, 1, 5);
                continue;
            }
            XEvent event;
            XNextEvent(t.dpy, &event);
            if (event.type != KeyPress || event.xkey.window != Window(watched) || ++seen < afterKeys)
                continue;
            XSetInputFocus(t.dpy, Window(thief), RevertToParent, CurrentTime);
            // The round trip makes sure the server has handled the focus request before stolen
            // tells the waiting caller about it.
            XSync(t.dpy, False);
            t.stolen = true;
            return;
        }
    });
    return true;
}

// Waits up to timeoutMs for the theft, then stops the helper either way. False means that no
// helper was started or the focus was not taken in time.
bool X11Probe::finishFocusThief(int timeoutMs)
{
    if (!m_thief)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_thief->stolen && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool stolen = m_thief->stolen;
    m_thief.reset();
    return stolen;
}

// Grabs the keyboard on the afterKeys-th press on watched, then counts the presses that the grab
// diverts. The grab lasts until finishKeyboardGrabber() closes the connection.
bool X11Probe::startKeyboardGrabber(platform::WindowId watched, int afterKeys)
{
    m_thief = std::make_unique<Thief>();
    Thief &t = *m_thief;
    t.dpy = XOpenDisplay(nullptr);
    if (!t.dpy)
        return false;
    XSelectInput(t.dpy, Window(watched), KeyPressMask);
    XSync(t.dpy, False);
    t.thread = std::thread([&t, watched, afterKeys] {
        int seen = 0;
        // Once grabbing, until told to stop: every key press the server sent before the
        // stop is counted (the round trip brings them in).
        for (bool last = false;;) {
            // After a stop request, one round trip pulls in the events still on their way, and
            // last lets the loop drain them before it returns. Without a grab there is nothing to
            // count, so the thread leaves as soon as its queue is empty.
            if (t.quit && t.stolen && !last) {
                XSync(t.dpy, False);
                last = true;
            }
            if (!XPending(t.dpy)) {
                if (last || (t.quit && !t.stolen))
                    return;
                pollfd fd{ConnectionNumber(t.dpy), POLLIN, 0};
                poll(&fd, 1, 5);
                continue;
            }
            XEvent event;
            XNextEvent(t.dpy, &event);
            if (event.type != KeyPress)
                continue;
            // Presses reported on `watched` reached it before the grab, whenever they are read.
            if (t.stolen) {
                // With owner_events False, grabbed keys are reported on the grab window, here the
                // root, so a different window id tells diverted presses from earlier ones.
                if (event.xkey.window != Window(watched))
                    ++t.grabbedKeys;
            } else if (event.xkey.window == Window(watched) && ++seen >= afterKeys) {
                const int status = XGrabKeyboard(t.dpy, DefaultRootWindow(t.dpy), False, GrabModeAsync,
                                                 GrabModeAsync, CurrentTime);
                // If the grab is refused, stolen stays false and seen is already at the limit, so
                // the next press on watched tries again.
                t.stolen = status == GrabSuccess;
            }
        }
    });
    return true;
}

// Returns the number of diverted presses, or -1 if there was no grab. A result of 0 means that the
// grab succeeded but no press followed it.
int X11Probe::finishKeyboardGrabber(int timeoutMs)
{
    if (!m_thief)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_thief->stolen && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool stolen = m_thief->stolen;
    m_thief->quit = true;
    // The count is final only after the join, since the thread may still be draining events once
    // quit is set.
    m_thief->thread.join();
    const int keys = m_thief->grabbedKeys;
    m_thief.reset(); // closing the connection ends the grab
    return stolen ? keys : -1;
}

void X11Probe::destroyWindow(platform::WindowId window)
{
    XDestroyWindow(m_d->dpy, Window(window));
    XSync(m_d->dpy, False);
}

void X11Probe::destroyTopLevel(platform::WindowId window)
{
    XDestroyWindow(m_d->dpy, Window(topLevelOf(window)));
    XSync(m_d->dpy, False);
}

// Returns the server timestamps of the key presses reported on window while during() runs, in
// order of arrival. The selection must reach the server before during() starts, or early presses
// would be lost.
std::vector<unsigned long> X11Probe::keyPressTimes(platform::WindowId window,
                                                   const std::function<void()> &during)
{
    Display *dpy = m_d->dpy;
    XSelectInput(dpy, Window(window), KeyPressMask);
    XSync(dpy, False);
    during();
    // Every key the server took before this round trip has reached us before its answer.
    XSync(dpy, False);
    std::vector<unsigned long> times;
    XEvent event;
    while (XCheckTypedWindowEvent(dpy, Window(window), KeyPress, &event))
        times.push_back(event.xkey.time);
    XSelectInput(dpy, Window(window), NoEventMask);
    XSync(dpy, False);
    return times;
}

// Presses and releases the one key that carries the named keysym. No modifier is added, so a name
// found on a shifted level still sends the plain key.
void X11Probe::tapKey(const std::string &name)
{
    Display *dpy = m_d->dpy;
    const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(name.c_str()));
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
}

// Changes one half of a key stroke, so each call with true needs a later one with false or the key
// stays held on the server.
void X11Probe::setKeyDown(const std::string &name, bool down)
{
    Display *dpy = m_d->dpy;
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XStringToKeysym(name.c_str())), down ? True : False,
                      CurrentTime);
    XSync(dpy, False);
}

platform::WindowId X11Probe::focusNewChildOf(platform::WindowId window)
{
    Display *dpy = m_d->dpy;
    const Window child = XCreateSimpleWindow(dpy, Window(window), 5, 5, 50, 30, 0, 0, 0x808080);
    XMapWindow(dpy, child);
    // X refuses focus to a window that is not viewable, which also requires every ancestor to be
    // mapped. The wait allows up to 200 tries of 10 ms, about two seconds.
    for (int tries = 0; tries < 200; ++tries) {
        XWindowAttributes attributes{};
        XSync(dpy, False);
        if (XGetWindowAttributes(dpy, child, &attributes) && attributes.map_state == IsViewable)
            break;
        usleep(10000);
    }
    XSetInputFocus(dpy, child, RevertToParent, CurrentTime);
    XSync(dpy, False);
    return child;
}

// Groups count from 0. The lock is server state shared by all clients and outlasts this call, so a
// test that changes it should put back the value read from lockedGroup().
void X11Probe::lockGroup(int group)
{
    XkbLockGroup(m_d->dpy, XkbUseCoreKbd, unsigned(group));
    XSync(m_d->dpy, False);
}

int X11Probe::lockedGroup()
{
    XkbStateRec state{};
    XkbGetState(m_d->dpy, XkbUseCoreKbd, &state);
    return state.locked_group;
}

// Returns a modifier mask, not a count: Caps Lock alone gives LockMask, which is 2. Modifiers that
// are merely held down are not included.
unsigned X11Probe::lockedModifiers()
{
    XkbStateRec state{};
    XkbGetState(m_d->dpy, XkbUseCoreKbd, &state);
    return state.locked_mods;
}

// The main connection holds this grab until ungrabKeyboard() or the destructor. False means that
// the server refused, for example because another client already has the keyboard.
bool X11Probe::grabKeyboard()
{
    const int status = XGrabKeyboard(m_d->dpy, DefaultRootWindow(m_d->dpy), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    XSync(m_d->dpy, False);
    return status == GrabSuccess;
}

void X11Probe::ungrabKeyboard()
{
    XUngrabKeyboard(m_d->dpy, CurrentTime);
    XSync(m_d->dpy, False);
}

} // namespace brindle::testing
