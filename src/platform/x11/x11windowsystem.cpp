#include "x11windowsystem.h"

#include "x11display.h"
#include "x11native_p.h"
#include "x11tree_p.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <thread>

#include <unistd.h>

namespace brindle::platform {

namespace {

// EWMH client messages carry where the request comes from; 2 is a pager, which is what
// we are to the window manager: acting for the user, on a user's click.
constexpr long SourcePager = 2;
constexpr long NetWmStateRemove = 0;
constexpr long NetWmStateAdd = 1;

std::string latin1ToUtf8(const unsigned char *text, std::size_t length)
{
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

} // namespace

struct X11WindowSystem::Private final {
    explicit Private(X11Display::Native &connection)
        : native(connection), dpy(connection.display), root(DefaultRootWindow(connection.display))
    {
        const char *names[] = {"_NET_WM_NAME",
                               "UTF8_STRING",
                               "_NET_CLIENT_LIST",
                               "_NET_SUPPORTING_WM_CHECK",
                               "WM_STATE",
                               "_NET_WM_STATE",
                               "_NET_WM_STATE_HIDDEN",
                               "_NET_WM_STATE_MAXIMIZED_VERT",
                               "_NET_WM_STATE_MAXIMIZED_HORZ",
                               "_NET_WM_STATE_ABOVE",
                               "_NET_ACTIVE_WINDOW",
                               "_NET_RESTACK_WINDOW",
                               "_NET_WM_PID",
                               "_NET_CLIENT_LIST_STACKING"};
        Atom atoms[std::size(names)];
        XInternAtoms(dpy, const_cast<char **>(names), int(std::size(names)), False, atoms);
        netWmName = atoms[0];
        utf8String = atoms[1];
        netClientList = atoms[2];
        netSupportingWmCheck = atoms[3];
        wmState = atoms[4];
        netWmState = atoms[5];
        netWmStateHidden = atoms[6];
        netWmStateMaxVert = atoms[7];
        netWmStateMaxHorz = atoms[8];
        netWmStateAbove = atoms[9];
        netActiveWindow = atoms[10];
        netRestackWindow = atoms[11];
        netWmPid = atoms[12];
        netClientListStacking = atoms[13];
        char host[HOST_NAME_MAX + 1] = {};
        if (gethostname(host, sizeof host - 1) == 0)
            hostName = host;
    }

    // One of this program's own windows: its process id, on this host. Sending into our
    // own bar would type into the bar, and a macro key there sends again.
    bool isOwn(Window w) const
    {
        const auto pid = longs(w, netWmPid, XA_CARDINAL);
        if (pid.empty() || pid[0] != static_cast<unsigned long>(getpid()))
            return false;
        XTextProperty machine{};
        if (!XGetWMClientMachine(dpy, w, &machine) || !machine.value)
            return true; // a process id of ours and no host named: ours, to be safe
        XOwned<unsigned char> value(machine.value);
        return hostName.empty() ||
               std::string(reinterpret_cast<const char *>(machine.value), machine.nitems) == hostName;
    }

    // Format-32 items of a property (Xlib hands them over as longs).
    std::vector<unsigned long> longs(Window w, Atom property, Atom type) const
    {
        std::vector<unsigned long> out;
        long offset = 0;
        for (;;) {
            const X11Property read(dpy, w, property, type, 32, offset, 4096);
            if (!read.has())
                return out;
            out.insert(out.end(), read.longs(), read.longs() + read.count());
            if (read.bytesAfter() == 0)
                return out;
            offset += long(read.count());
        }
    }

    std::string title(Window w) const
    {
        if (const X11Property name(dpy, w, netWmName, utf8String, 8, 0, 65536); name.has())
            return std::string(reinterpret_cast<const char *>(name.bytes()), name.count());

        XTextProperty property{};
        if (!XGetWMName(dpy, w, &property) || !property.value)
            return {};
        XOwned<unsigned char> value(property.value);
        if (property.format != 8)
            return {};
        if (property.encoding == XA_STRING)
            return latin1ToUtf8(property.value, property.nitems);
        if (property.encoding == utf8String)
            return std::string(reinterpret_cast<const char *>(property.value), property.nitems);
        // COMPOUND_TEXT and the like: Xlib knows how to convert them.
        char **list = nullptr;
        int listCount = 0;
        if (Xutf8TextPropertyToTextList(dpy, &property, &list, &listCount) < Success || !list)
            return {};
        std::string out;
        for (int i = 0; i < listCount; ++i)
            out += list[i];
        XFreeStringList(list);
        return out;
    }

    bool hasWindowManager() const
    {
        // A window manager that died leaves its check window id behind on the root; only a
        // check window that names itself proves one is running.
        const auto check = longs(root, netSupportingWmCheck, XA_WINDOW);
        if (check.empty() || check[0] == 0)
            return false;
        const auto self = longs(Window(check[0]), netSupportingWmCheck, XA_WINDOW);
        return !self.empty() && self[0] == check[0];
    }

    bool hasWmState(Window w) const
    {
        return X11Property(dpy, w, wmState, AnyPropertyType, 0, 0, 0).type() != None;
    }

    std::vector<Window> children(Window w) const { return childrenOf(dpy, w); }

    Window parentOf(Window w) const
    {
        const std::optional<X11TreeLink> link = platform::parentOf(dpy, w);
        return link ? link->parent : Window(None);
    }

    // The window that carries a top-level's WM_STATE, searched breadth first below a frame;
    // the frame itself when none does (a bare server, where nobody sets WM_STATE).
    Window clientWindow(Window topLevel) const
    {
        if (hasWmState(topLevel))
            return topLevel;
        std::vector<Window> level = children(topLevel);
        while (!level.empty()) {
            std::vector<Window> next;
            for (Window child : level) {
                if (hasWmState(child))
                    return child;
                const auto grandChildren = children(child);
                next.insert(next.end(), grandChildren.begin(), grandChildren.end());
            }
            level = std::move(next);
        }
        return topLevel;
    }

    std::vector<Window> clients() const
    {
        std::vector<Window> out;
        if (hasWindowManager()) {
            for (unsigned long w : longs(root, netClientList, XA_WINDOW))
                out.push_back(Window(w));
            return out;
        }
        for (Window child : children(root)) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(dpy, child, &attributes) || attributes.c_class == InputOnly)
                continue;
            out.push_back(clientWindow(child));
        }
        return out;
    }

    // The root's child that holds `w`; `w` itself when a window on the way is gone (the
    // request on it then fails, trapped, as on a window that closed a moment later).
    Window topLevelOf(Window w) const
    {
        const Window top = platform::topLevelOf(dpy, w);
        return top != None ? top : w;
    }

    // Asked inside a trap: a window that is gone is an error the trap eats.
    bool exists(Window w) const { return platform::parentOf(dpy, w).has_value(); }

    bool inside(Window w, Window ancestor) const
    {
        for (int depth = 0; w != 0 && w != root && depth < 64; ++depth) {
            if (w == ancestor)
                return true;
            w = parentOf(w);
        }
        return false;
    }

    bool hasNetState(Window w, Atom state) const
    {
        const auto states = longs(w, netWmState, XA_ATOM);
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    // EWMH window managers keep the maximised states while a window is minimised, which
    // is what tells how it has to come back.
    bool isMaximized(Window w) const
    {
        return hasNetState(w, netWmStateMaxVert) && hasNetState(w, netWmStateMaxHorz);
    }

    void sendToRoot(Window w, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.serial = 0;
        event.xclient.send_event = True;
        event.xclient.display = dpy;
        event.xclient.window = w;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = 0;
        XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }

    // The server's time now. A focus change carrying an older time than the last one is
    // ignored by the server, and a window manager handed no time may use the time of the
    // last event it saw: a click on our bar still queued there then wins over the request.
    Time serverTime() { return native.serverTime(); }

    void activate(Window w)
    {
        // _NET_ACTIVE_WINDOW: source, timestamp, our currently active window (none).
        sendToRoot(w, netActiveWindow, SourcePager, long(serverTime()), 0);
    }

    void focusWithoutWindowManager(Window w)
    {
        XRaiseWindow(dpy, topLevelOf(w));
        // Focus on an unviewable window is a BadMatch: the trap around the caller eats it,
        // and waitForFocus then reports that the focus never came.
        XSetInputFocus(dpy, w, RevertToParent, serverTime());
    }

    // WM_CLASS: the instance, then the class.
    std::vector<std::string> appIds(Window w) const
    {
        std::vector<std::string> out;
        XClassHint hint{};
        if (!XGetClassHint(dpy, w, &hint))
            return out;
        XOwned<char> name(hint.res_name), klass(hint.res_class);
        for (const char *id : {hint.res_name, hint.res_class})
            if (id && *id)
                out.push_back(latin1ToUtf8(reinterpret_cast<const unsigned char *>(id), std::strlen(id)));
        return out;
    }

    // The window that has the focus now: the window manager's active window, or on a
    // bare server the client holding the input focus. 0 for none.
    Window activeWindow() const
    {
        if (hasWindowManager()) {
            const auto active = longs(root, netActiveWindow, XA_WINDOW);
            return active.empty() ? 0 : Window(active[0]);
        }
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (focus <= PointerRoot || focus == root)
            return 0;
        return clientWindow(topLevelOf(focus));
    }

    void noteActiveWindow()
    {
        const Window active = activeWindow();
        if (active != 0 && active != lastActive)
            focusOrder[active] = ++focusCount;
        lastActive = active;
    }

    // Reads what has come, keeping only the root's property changes, which nobody else
    // takes off the queue; true when the active window may have changed.
    bool takeRootEvents()
    {
        bool activeChanged = false;
        XEvent event;
        while (XCheckTypedWindowEvent(dpy, root, PropertyNotify, &event))
            activeChanged = activeChanged || event.xproperty.atom == netActiveWindow;
        return activeChanged;
    }

    X11Display::Native &native;
    Display *dpy;
    Window root;
    Atom netWmName, utf8String, netClientList, netSupportingWmCheck, wmState, netWmState, netWmStateHidden,
        netWmStateMaxVert, netWmStateMaxHorz, netWmStateAbove, netActiveWindow, netRestackWindow, netWmPid,
        netClientListStacking;
    std::string hostName;
    // When each window was last seen active, as a count; windows that went stay until the
    // next list.
    std::map<Window, std::uint64_t> focusOrder;
    std::uint64_t focusCount = 0;
    Window lastActive = 0;
};

X11WindowSystem::X11WindowSystem(X11Display &display) : m_d(std::make_unique<Private>(display.native()))
{
    X11ErrorTrap trap(m_d->dpy);
    // The root's property changes tell when the window manager makes another window
    // active. Nothing else on this connection listens to the root.
    XSelectInput(m_d->dpy, m_d->root, PropertyChangeMask);
    m_d->noteActiveWindow();
}

X11WindowSystem::~X11WindowSystem() = default;

int X11WindowSystem::fd() const
{
    return ConnectionNumber(m_d->dpy);
}

void X11WindowSystem::dispatch()
{
    if (XEventsQueued(m_d->dpy, QueuedAfterReading) == 0)
        return;
    X11ErrorTrap trap(m_d->dpy);
    // Reading the active window takes a round trip, during which the next change may
    // come in and wait in the queue, where the descriptor no longer shows it.
    while (m_d->takeRootEvents())
        m_d->noteActiveWindow();
}

std::vector<WindowInfo> X11WindowSystem::openWindows()
{
    X11ErrorTrap trap(m_d->dpy);
    m_d->takeRootEvents();
    m_d->noteActiveWindow();

    const std::vector<Window> clients = m_d->clients();
    // Bottom to top. A bare server's clients come in the root's stacking order already.
    std::vector<Window> stacking = clients;
    if (m_d->hasWindowManager()) {
        stacking.clear();
        for (unsigned long w : m_d->longs(m_d->root, m_d->netClientListStacking, XA_WINDOW))
            stacking.push_back(Window(w));
    }

    std::map<Window, std::uint64_t> seen;
    std::vector<WindowInfo> out;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const Window w = clients[i];
        const auto order = m_d->focusOrder.find(w);
        if (order != m_d->focusOrder.end())
            seen.insert(*order);
        if (m_d->isOwn(w))
            continue;
        WindowInfo info;
        info.id = WindowId(w);
        info.title = m_d->title(w);
        info.appIds = m_d->appIds(w);
        // Seen active: above all others, by when. Else by stacking; a client the stacking
        // list lacks (it changed in between) below those it has, by the client list.
        const auto stacked = std::find(stacking.begin(), stacking.end(), w);
        const std::uint64_t place =
            stacked != stacking.end() ? clients.size() + std::uint64_t(stacked - stacking.begin()) : i;
        info.focusRank = (order != m_d->focusOrder.end() ? order->second << 32 : 0) | (place + 1);
        out.push_back(std::move(info));
    }
    m_d->focusOrder = std::move(seen);
    return out;
}

bool X11WindowSystem::isMinimized(WindowId window)
{
    if (window == 0)
        return false;
    X11ErrorTrap trap(m_d->dpy);
    const Window w = Window(window);
    const auto state = m_d->longs(w, m_d->wmState, m_d->wmState);
    if (!state.empty() && state[0] == IconicState)
        return true;
    if (m_d->hasNetState(w, m_d->netWmStateHidden))
        return true;
    if (!m_d->hasWindowManager()) {
        // With nobody to iconify it, an unmapped window is the closest thing to minimised,
        // and mapping it is how it comes back.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_d->dpy, m_d->topLevelOf(w), &attributes))
            return attributes.map_state == IsUnmapped;
    }
    return false;
}

bool X11WindowSystem::isMaximized(WindowId window)
{
    if (window == 0)
        return false;
    X11ErrorTrap trap(m_d->dpy);
    return m_d->isMaximized(Window(window));
}

namespace {

Result windowGone()
{
    return Result::failure(Cause::WindowGone, "the window closed");
}

} // namespace

Result X11WindowSystem::restore(WindowId window, bool maximized)
{
    X11ErrorTrap trap(m_d->dpy);
    const Window w = Window(window);
    if (window == 0 || !m_d->exists(w))
        return windowGone();
    if (!m_d->hasWindowManager()) {
        XMapRaised(m_d->dpy, m_d->topLevelOf(w));
        XSync(m_d->dpy, False);
        m_d->focusWithoutWindowManager(w);
        trap.sync();
        return {};
    }
    if (m_d->isMaximized(w) != maximized) {
        m_d->sendToRoot(w, m_d->netWmState, maximized ? NetWmStateAdd : NetWmStateRemove,
                        long(m_d->netWmStateMaxVert), long(m_d->netWmStateMaxHorz), SourcePager);
    }
    // The activation request brings an iconic window back where it was and gives it the
    // focus. Mapping the client ourselves (ICCCM's way) would make openbox place it anew.
    m_d->activate(w);
    trap.sync();
    return {};
}

Result X11WindowSystem::raise(WindowId window)
{
    X11ErrorTrap trap(m_d->dpy);
    const Window w = Window(window);
    if (window == 0 || !m_d->exists(w))
        return windowGone();
    if (m_d->hasWindowManager()) {
        // Restack: sibling none, detail Above. Geometry is left alone.
        m_d->sendToRoot(w, m_d->netRestackWindow, SourcePager, 0, Above);
        m_d->activate(w);
    } else {
        m_d->focusWithoutWindowManager(w);
    }
    trap.sync();
    return {};
}

Result X11WindowSystem::waitForFocus(WindowId window, std::chrono::milliseconds timeout)
{
    if (window == 0)
        return windowGone();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        X11ErrorTrap trap(m_d->dpy);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_d->dpy, &focus, &revert);
        // PointerRoot (1) and None (0) are no window of anybody's.
        const bool inside = focus > PointerRoot && m_d->inside(focus, Window(window));
        if (trap.sync() == 0 && inside)
            return {};
        if (std::chrono::steady_clock::now() >= deadline) {
            // The connection itself cannot break here: Xlib ends the program when it does.
            if (!m_d->exists(Window(window)))
                return windowGone();
            return Result::failure(Cause::FocusLost, "the focus is not in the window");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void X11WindowSystem::setKeepAbove(WindowId window, bool above)
{
    if (window == 0)
        return;
    X11ErrorTrap trap(m_d->dpy);
    const Window w = Window(window);
    if (!m_d->hasWindowManager()) {
        if (above)
            XRaiseWindow(m_d->dpy, m_d->topLevelOf(w));
        trap.sync();
        return;
    }
    if (m_d->hasWmState(w)) {
        // A managed window: ask the window manager, which changes the stacking layer and
        // nothing else (no activation).
        m_d->sendToRoot(w, m_d->netWmState, above ? NetWmStateAdd : NetWmStateRemove,
                        long(m_d->netWmStateAbove), 0, SourcePager);
    } else {
        // Not mapped yet: the property itself is the request, read when it maps.
        auto states = m_d->longs(w, m_d->netWmState, XA_ATOM);
        states.erase(std::remove(states.begin(), states.end(), m_d->netWmStateAbove), states.end());
        if (above)
            states.push_back(m_d->netWmStateAbove);
        XChangeProperty(m_d->dpy, w, m_d->netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(states.data()), int(states.size()));
    }
    trap.sync();
}

} // namespace brindle::platform
