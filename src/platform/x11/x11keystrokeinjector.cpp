#include "x11keystrokeinjector.h"

#include "keyboardlease_p.h"
#include "platform/log.h"
#include "platform/typedspans.h"
#include "sparekeypool.h"
#include "targetpacer.h"
#include "x11display.h"
#include "x11keytable_p.h"
#include "x11native_p.h"
#include "x11tree_p.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include <poll.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// The connection's XCB side, for requests answered in line with the marks.
#include <X11/Xlib-xcb.h>
// For the room left in Xlib's output buffer (makeRoomFor). It defines min and max.
#include <X11/Xlibint.h>
#include <X11/extensions/xtestproto.h>
// The generated header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#undef min
#undef max

namespace brindle::platform {

namespace {

// The keys must go where they are meant to, and nowhere else. While a job types, our
// connection hears the focus events of the window the keys are meant for: the focus
// leaving it, and another client grabbing the keyboard (a grab shows as a focus change in
// grab mode), are known without asking. What the events say holds up to a point the
// server has reached, so after every EventsPerMark fake events we ask for a mark (the
// server's time, which comes back in order behind every event before it) and, before
// sending past the next mark, wait for the one before: the server always has a stretch
// of keys to work on while we wait, and a window that takes the focus mid-line receives
// at most two stretches, EventsPerCheck events. Asking the server where the focus is and grabbing the
// keyboard to see whether someone else has it cost a round trip each, and each grab sends
// the focused client a FocusOut and a FocusIn that a terminal answers by redrawing its
// cursor: that made ASCII half as fast as plain XTest (bench/README.md has the split).
constexpr int EventsPerMark = EventsPerCheck / 2;

// How long a target that answers pings may take to answer one before a mapping change. A
// starved Qt text box took over a second; one that never answers would hold every change
// this long, so after one miss the job paces by estimate. One that closes fails at once.
constexpr auto PingPatience = std::chrono::seconds(5);

// How often a wait of ours lets the program run its user interface (the wait hook).
constexpr auto HookEvery = std::chrono::milliseconds(50);

// How long a call waits at its start for the user to let go of a modifier that a fake
// release could not lift (one held on another keyboard).
constexpr auto ModifierPatience = std::chrono::seconds(1);

// The keyboard state changes we listen for while a job types: a key that moves the group or
// a lock (the user's layout switch, Caps Lock) or holds a modifier. Our own locks come from
// requests, and a held modifier is read from the state itself.
constexpr unsigned StateDetails = XkbModifierBaseMask | XkbModifierLatchMask | XkbModifierLockMask |
                                  XkbGroupBaseMask | XkbGroupLatchMask | XkbGroupLockMask;
constexpr unsigned KeyMovedState =
    XkbModifierLockMask | XkbGroupBaseMask | XkbGroupLatchMask | XkbGroupLockMask;
// While a call types, our own Shift (two state events for every shifted character, each
// waking the sender) would be heard with the user's: the modifiers held are read at each
// mark instead, in order behind it, and heard of again between calls.
constexpr unsigned HeldModifierDetails = XkbModifierBaseMask;

enum class Ping { Answered, NoAnswer, CutShort };

// No limit on the serials of the events taken.
constexpr unsigned long NoLimit = ~0ul;

struct Planned final {
    KeySym keysym = NoSymbol;
    char32_t character = 0; // 0 for named keys
    std::uint8_t modifiers = NoModifier;
};

// A character as typeActions plans it; nothing for one no key could type.
std::optional<Planned> planCharacter(char32_t c)
{
    if (!typableCharacter(c))
        return std::nullopt;
    Planned p;
    p.keysym = unicodeKeySym(c);
    p.character = c;
    return p;
}

} // namespace

struct X11KeystrokeInjector::Private final {
    explicit Private(X11Display::Native &connection)
        : native(connection)
        , dpy(connection.display)
        , lease(connection.display, table, connection.keyboardJournal())
    {
    }

    bool buildTable();
    void takeState(const XkbStateRec &state);
    void readStateAtEnd();
    void clearTable();
    std::optional<Stroke> lookup(const Planned &p);
    bool settleBeforeRemap();
    bool carryOn();
    Window pingableClient();
    bool slowTarget();
    Ping pingTarget();
    bool bind(const std::vector<SpareKeyPool::Rebind> &rebinds);
    bool bindFor(const std::vector<Planned> &plan, std::size_t from);
    bool inLayout(const Planned &p) const { return table.has(p.keysym, p.character); }
    void restoreMapping();
    void press(KeyCode code, bool onPlace = false);
    void release(KeyCode code, bool onPlace = false);
    void releaseAll();
    void releaseHeldModifiers();
    bool modifiersUp();
    void countEvent(bool onPlace);
    void watchKeyboard(bool on);
    void hearHeldModifiers(bool on);
    void askHeldModifiers(std::size_t slot);
    void takeHeldModifiers(std::size_t slot);
    bool keyboardAsFound(bool midCall, unsigned long before = NoLimit);
    void restoreNow();
    Window focusTopLevel();
    bool focusInsideTarget();
    bool keyboardGrabbedElsewhere();
    bool watchFocus(Window window, Window focusAtStart);
    void unwatchFocus();
    void noteFocusEvent(const XEvent &event);
    bool keysMayGoOn(bool midCall, Window focusAtStart, unsigned long before = NoLimit);
    void makeRoomFor(int events);
    bool fail(Cause cause, const char *text);
    Result failure();

    X11Display::Native &native;
    Display *dpy;
    int depth = 0;
    bool haveTable = false;
    bool haveXTest = false;
    X11KeyTable table;
    KeyboardLease lease;                        // the keymap changes, the locks for places, and their journal
    std::vector<SpareKeyPool::Symbol> upcoming; // announced, not in the layout, soonest first

    TargetPacer pacer;
    // The target's client window if its toolkit answers _NET_WM_PING (and rebuilds its keymap
    // on every change); whether it has answered in time so far in this job.
    Window pingable = None;
    bool slowClientKnown = false;
    bool answersPings = true;
    // A second connection that hears the answers, on the root window, where our own
    // connection selects nothing (the window system code owns its selections).
    Display *pingDpy = nullptr;
    long pingSerial = 0;
    Window pingWatched = None; // the pingable window whose end the ping connection hears of

    // Calls the program's wait hook while we wait; once it has said stop, the job waits no
    // more. After restoreNow() the job types no more.
    KeystrokeInjector::WaitHook waitHook;
    std::chrono::steady_clock::time_point hookCalled{};
    bool cutShort = false;
    bool restoredNow = false;

    // The XKB events of our connection, heard while a job types: another program's keymap
    // change, a key that switched the group or a lock, the modifiers held.
    int xkbEventBase = -1;
    bool watching = false;
    unsigned heldMods = 0;
    // The modifiers held at each mark waiting, asked right behind it (see
    // HeldModifierDetails); the answer of the last mark taken, until the events before that
    // mark are in, which it is newer than. Our own keys are never held at a mark.
    xcb_connection_t *xcb = nullptr;
    std::array<std::optional<xcb_xkb_get_state_cookie_t>, 4> heldAsked{};
    std::optional<unsigned> heldAtMark;
    bool hearingHeld = true;

    // Whether a key the user holds may change what ours type, by the state last read: a
    // modifier or a group shift held or latched. Without one, nothing is asked about keys.
    bool keysMayBeHeld = true;

    // The keyboard's state as read at the end of the last call, with the wait for its last
    // mark (one round trip for both): the next call of the job starts from it unless a
    // state event has come in since (stateNews). A line of a file costs a round trip less.
    XkbStateRec stateAtEnd{};
    bool haveStateAtEnd = false;
    bool stateNews = false;

    // The focus as the events on our connection tell it, while a job types: the window the
    // keys are meant for (the target, or the top level that had the focus when the call
    // began), whether the focus is inside it, and whether since the call began the focus
    // went out (keys may have followed it) or some client grabbed the keyboard. Events
    // older than the selection (their serial below watchedSince) are answered for by the
    // question asked after it. None: nothing watched, the focus is asked at each mark.
    Window watched = None;
    unsigned long watchedSince = 0;
    bool focusInside = false;
    bool focusLeft = false;
    bool grabSeen = false;

    bool watchedGone = false;
    // Why the call under way cannot go on, as the last check that failed said.
    Result why;

    std::vector<KeyCode> down;
    int eventsSinceMark = 0;
    TypedSpans typed;
    Window target = None; // the window of the open job's keys; None: wherever the focus was

    // Asked once per job, as the layout is: a round trip less for every line of a file.
    std::vector<KeyCode> modifierKeys;
    bool haveModifierKeys = false;
    // The focus window last seen and its top-level, while the focus stays put.
    Window focusSeen = None, focusSeenTop = None;
    // The focus window last found inside the target (or not), for the same reason.
    Window insideSeen = None;
    bool insideSeenResult = false;
};

// Notes why the call cannot go on; false, for the caller to return.
bool X11KeystrokeInjector::Private::fail(Cause cause, const char *text)
{
    log(LogArea::X11, LogLevel::Debug, std::string("the call stops: ") + text);
    why = Result::failure(cause, text);
    return false;
}

// The failure of the call under way, and a clean slate for the next.
Result X11KeystrokeInjector::Private::failure()
{
    Result result = why.ok() ? Result::failure(Cause::Other, "the keys could not be typed") : std::move(why);
    why = Result();
    return result;
}

void X11KeystrokeInjector::Private::takeState(const XkbStateRec &state)
{
    lease.setUserState(state.locked_group, state.locked_mods);
    heldAtMark.reset(); // older than this
    heldMods = state.base_mods | state.latched_mods;
    keysMayBeHeld = heldMods != 0 || state.base_group != 0 || state.latched_group != 0;
}

// After the last mark of a call is asked for, with nothing of ours held or locked: the
// answer comes right behind the mark. Events that come in later tell of a change since.
void X11KeystrokeInjector::Private::readStateAtEnd()
{
    haveStateAtEnd = false;
    if (!watching || lease.locked() || !down.empty())
        return;
    XkbGetState(dpy, XkbUseCoreKbd, &stateAtEnd);
    haveStateAtEnd = true;
}

bool X11KeystrokeInjector::Private::buildTable()
{
    if (haveTable) {
        // Between two calls the user may switch layouts or press Caps Lock: a state event
        // says so (the state is then read afresh), once what the server has sent us so far
        // is in; a keymap changed by someone else is another matter.
        stateNews = false;
        if (haveStateAtEnd)
            XEventsQueued(dpy, QueuedAfterReading);
        const bool asFound = keyboardAsFound(false);
        XkbStateRec state = stateAtEnd;
        if (!haveStateAtEnd || stateNews)
            XkbGetState(dpy, XkbUseCoreKbd, &state);
        haveStateAtEnd = false;
        takeState(state);
        if (!asFound)
            return false;
        if (!table.builtFor(state.group, state.locked_mods))
            table.build(lease.keymap(), state.group, state.locked_mods, lease.layoutGroups());
        return true;
    }
    haveStateAtEnd = false;
    if (!haveXTest) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        haveXTest = XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
        if (!haveXTest)
            return fail(Cause::Other, "the X server has no XTEST extension");
        // Our own fake events must not be held back by a grab someone else has.
        XTestGrabControl(dpy, True);
    }
    // What the keymap was before what take() reads is no news: every notify sent so far
    // is let in and dropped. One that comes in between counts, and stops a call for nothing
    // at worst.
    XSync(dpy, False);
    keyboardAsFound(false);
    why = Result();
    if (!lease.take())
        return fail(Cause::Other, "the keyboard's description could not be read");

    XkbStateRec state{};
    XkbGetState(dpy, XkbUseCoreKbd, &state);
    takeState(state);
    table.build(lease.keymap(), state.group, state.locked_mods, lease.layoutGroups());

    const int levels = table.fourLevelType() >= 0 ? 4 : table.modifierKeys().shift ? 2 : 1;
    lease.survey(levels);
    haveTable = true;
    return true;
}

void X11KeystrokeInjector::Private::clearTable()
{
    haveTable = false;
    haveStateAtEnd = false;
    lease.clear();
    table.clear();
    upcoming.clear();
    modifierKeys.clear();
    haveModifierKeys = false;
    focusSeen = focusSeenTop = None;
    insideSeen = None;
    slowClientKnown = false;
}

std::optional<Stroke> X11KeystrokeInjector::Private::lookup(const Planned &p)
{
    if (std::optional<Stroke> stroke = table.find(p.keysym, p.character))
        return stroke;
    if (const int i = lease.pool().find(SpareKeyPool::Symbol(p.keysym)); i >= 0) {
        const SpareKeyPool::Slot &slot = lease.pool().all()[std::size_t(i)];
        const unsigned shift = (slot.level & 1) ? unsigned(ShiftMask) : 0u;
        const unsigned level3 = slot.level >= 2 ? table.modifierKeys().level3Mask : 0u;
        return Stroke{KeyCode(slot.keycode), 0, slot.group, shift | level3};
    }
    return std::nullopt;
}

// A target that answers pings says when it is through everything sent before the change;
// for the others the pacer's estimate has to do. False when the wait was cut short: the
// change must not be made then, but for the restore, which is made without waiting more.
bool X11KeystrokeInjector::Private::settleBeforeRemap()
{
    if (cutShort || restoredNow)
        return false;
    switch (pingTarget()) {
    case Ping::Answered:
        return true;
    case Ping::CutShort:
        return false;
    case Ping::NoAnswer:
        break;
    }
    return pacer.settleBeforeRemap([this] { XSync(dpy, False); }, [this] { return carryOn(); });
}

// Between the slices of a wait: the program's user interface gets its turn. A stop asked
// for there ends this wait and every later one of the job.
bool X11KeystrokeInjector::Private::carryOn()
{
    if (cutShort || restoredNow)
        return false;
    if (!waitHook)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - hookCalled < HookEvery)
        return true;
    hookCalled = now;
    if (!waitHook() || restoredNow)
        cutShort = true;
    return !cutShort;
}

// Asks the target to answer a ping and waits for the answer. Qt and GTK answer while they
// go through their events in order, after translating every key before the ping with the
// keymap they hold (and fetching a changed one when its notify comes): once the answer is
// here, no key sent before it can be read with a binding we change next, however slow the
// target is (a Qt text box built with the address sanitizer took longer than any
// allowance, and typed a line's last characters with the next line's bindings). False when
// the target's toolkit does not answer pings, or did not answer one in time in this job.
Ping X11KeystrokeInjector::Private::pingTarget()
{
    if (!slowTarget() || !answersPings)
        return Ping::NoAnswer;
    if (!pingDpy) {
        pingDpy = XOpenDisplay(DisplayString(dpy));
        if (!pingDpy) {
            answersPings = false;
            return Ping::NoAnswer;
        }
        // The answer goes to the root for the window manager, with SubstructureNotify by the
        // book and StructureNotify from Qt: either reaches a client that selects both.
        XSelectInput(pingDpy, DefaultRootWindow(pingDpy), StructureNotifyMask | SubstructureNotifyMask);
    }
    // The keys must be with the target before the ping, which goes on another connection.
    XSync(dpy, False);
    X11ErrorTrap trap(pingDpy);
    // A target that closes answers nothing: its end is heard instead.
    if (pingWatched != pingable) {
        XSelectInput(pingDpy, pingable, StructureNotifyMask);
        pingWatched = pingable;
    }
    const Atom protocols = XInternAtom(pingDpy, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(pingDpy, "_NET_WM_PING", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = pingable;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = ++pingSerial; // stands for the timestamp, which the answer repeats
    event.xclient.data.l[2] = long(pingable);
    XSendEvent(pingDpy, pingable, False, NoEventMask, &event);
    const bool sent = trap.sync() == 0;
    const auto deadline = std::chrono::steady_clock::now() + PingPatience;
    while (sent && std::chrono::steady_clock::now() < deadline) {
        while (XPending(pingDpy)) {
            XEvent answer;
            XNextEvent(pingDpy, &answer);
            if (answer.type == ClientMessage && answer.xclient.message_type == protocols &&
                Atom(answer.xclient.data.l[0]) == ping && answer.xclient.data.l[1] == pingSerial)
                return trap.sync() == 0 ? Ping::Answered : Ping::NoAnswer;
            if ((answer.type == DestroyNotify && answer.xdestroywindow.window == pingable) ||
                (answer.type == UnmapNotify && answer.xunmap.window == pingable)) {
                log(LogArea::X11, LogLevel::Debug, "the target closed while it was asked to answer a ping");
                answersPings = false;
                return Ping::NoAnswer;
            }
        }
        pollfd fd{ConnectionNumber(pingDpy), POLLIN, 0};
        poll(&fd, 1, 20);
        if (!carryOn())
            return Ping::CutShort;
    }
    log(LogArea::X11, LogLevel::Warning,
        sent ? "the target did not answer a ping in time; pacing by estimate for the rest of the job"
             : "the target is gone; pacing by estimate for the rest of the job");
    answersPings = false;
    return Ping::NoAnswer;
}

// The client window of the target, or of the focus when no target is set, if it answers
// _NET_WM_PING. Qt, GTK and the other toolkits that rebuild their whole keymap on every
// change do; Xt and plain Xlib programs, which refetch lazily and quickly, do not.
Window X11KeystrokeInjector::Private::pingableClient()
{
    Window window = target;
    if (window == None) {
        int revert = 0;
        XGetInputFocus(dpy, &window, &revert);
    }
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
    while (window != None && window != PointerRoot) {
        if (const X11Property read(dpy, window, protocols, XA_ATOM, 32, 0, 64); read.has()) {
            const unsigned long *end = read.longs() + read.count();
            return std::find(read.longs(), end, ping) != end ? window : Window(None);
        }
        const std::optional<X11TreeLink> link = parentOf(dpy, window);
        if (!link || link->parent == link->root)
            return None;
        window = link->parent;
    }
    return None;
}

// Makes one mapping change, once the target is through the keys typed before it.
bool X11KeystrokeInjector::Private::bind(const std::vector<SpareKeyPool::Rebind> &rebinds)
{
    if (rebinds.empty())
        return true;
    // A change nobody would put back should we die now is not made.
    if (!native.keyboardGuarded())
        return fail(Cause::CannotType, "no keyboard watchdog runs to put a keymap change back");
    // Also before binding free slots: a plain Xlib client handed several mapping changes
    // in quick succession was seen to keep a stale copy of some of the keys (typing the
    // first level of a key where its third was meant) until a later change.
    if (!settleBeforeRemap())
        return fail(Cause::Stopped, "asked to stop before a keymap change");
    if (!lease.bind(rebinds))
        return fail(Cause::KeyboardChanged, "a keymap change could not be made");
    pacer.mappingChanged(slowTarget());
    return true;
}

bool X11KeystrokeInjector::Private::slowTarget()
{
    if (!slowClientKnown) {
        pingable = pingableClient();
        slowClientKnown = true;
        answersPings = true;
    }
    return pingable != None;
}

// Binds what `plan` needs from `from` on, the characters needed soonest first; those
// announced for what comes after this call count as coming after the call's own.
bool X11KeystrokeInjector::Private::bindFor(const std::vector<Planned> &plan, std::size_t from)
{
    constexpr std::size_t LookAhead = 1 << 16;
    std::vector<SpareKeyPool::Symbol> coming;
    for (std::size_t i = from; i < plan.size() && coming.size() < LookAhead; ++i)
        if (!inLayout(plan[i]))
            coming.push_back(SpareKeyPool::Symbol(plan[i].keysym));
    coming.insert(coming.end(), upcoming.begin(), upcoming.end());
    const std::vector<SpareKeyPool::Rebind> rebinds = lease.pool().plan(coming);
    if (rebinds.empty())
        return fail(Cause::CannotType, "no spare key is left for a character the layout lacks");
    return bind(rebinds);
}

void X11KeystrokeInjector::Private::restoreMapping()
{
    if (!lease.changed())
        return;
    settleBeforeRemap(); // cut short or not, the keyboard goes back
    lease.restore();
    pacer.mappingChanged(slowTarget());
}

void X11KeystrokeInjector::Private::countEvent(bool onPlace)
{
    pacer.keyEvent(onPlace);
    ++eventsSinceMark;
}

// A key's press and its release (and the modifiers around them) must reach the server
// together or not at all: if the program is killed with only the press sent, the server
// holds the key down and repeats it. Xlib sends its buffer whenever it fills, so the
// buffer is sent at the boundary before a group that would not fit in it any more.
void X11KeystrokeInjector::Private::makeRoomFor(int events)
{
    const std::ptrdiff_t needed = std::ptrdiff_t(events) * sz_xXTestFakeInputReq;
    if (dpy->bufmax - dpy->bufptr < needed)
        XFlush(dpy);
}

void X11KeystrokeInjector::Private::press(KeyCode code, bool onPlace)
{
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    down.push_back(code);
    countEvent(onPlace);
}

void X11KeystrokeInjector::Private::release(KeyCode code, bool onPlace)
{
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (auto it = std::find(down.rbegin(), down.rend(), code); it != down.rend())
        down.erase(std::next(it).base());
    countEvent(onPlace);
}

void X11KeystrokeInjector::Private::releaseAll()
{
    while (!down.empty())
        release(down.back());
    SyncIfPending(dpy);
}

// A modifier key the user still holds (the Ctrl of the Ctrl+P that asked for this, say)
// would change every key we type into a shortcut. It is let go, and not pressed again
// afterwards, which could leave it down after the user has lifted it. Locks (Caps Lock)
// are no held keys; the table of levels takes them into account.
void X11KeystrokeInjector::Private::releaseHeldModifiers()
{
    if (!keysMayBeHeld)
        return;
    if (!haveModifierKeys) {
        XModifierKeymap *map = XGetModifierMapping(dpy);
        if (!map)
            return;
        for (int mod = 0; mod < 8; ++mod) {
            if (mod == LockMapIndex)
                continue;
            for (int k = 0; k < map->max_keypermod; ++k) {
                const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
                if (code != 0)
                    modifierKeys.push_back(code);
            }
        }
        XFreeModifiermap(map);
        haveModifierKeys = true;
    }
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    bool released = false;
    for (KeyCode code : modifierKeys) {
        if (keys[code / 8] & (1 << (code % 8))) {
            XTestFakeKeyEvent(dpy, code, False, CurrentTime);
            keys[code / 8] &= char(~(1 << (code % 8)));
            released = true;
        }
    }
    if (released)
        XSync(dpy, False);
}

// Whether no modifier is held, once those a fake release can lift are up; one held on
// another keyboard device is waited for a little, as the user lets go of the Ctrl of a
// Ctrl+P. Typing with it down would turn every key into a shortcut.
bool X11KeystrokeInjector::Private::modifiersUp()
{
    if (!keyboardAsFound(true))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + ModifierPatience;
    while (heldMods != 0) {
        if (!carryOn())
            return fail(Cause::Stopped, "asked to stop while a modifier was held");
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(Cause::KeyHeld, "a modifier is held on another keyboard");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        XkbStateRec state{};
        XkbGetState(dpy, XkbUseCoreKbd, &state);
        heldMods = state.base_mods | state.latched_mods;
    }
    return true;
}

// Our connection hears of keymap changes (every client does) and, while a job is open,
// of the keyboard's state; between jobs it selects none, as nobody reads it then.
void X11KeystrokeInjector::Private::watchKeyboard(bool on)
{
    if (xkbEventBase < 0) {
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (!XkbQueryExtension(dpy, &opcode, &xkbEventBase, &error, &major, &minor))
            xkbEventBase = -1;
    }
    if (xkbEventBase < 0 || on == watching)
        return;
    const unsigned events = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(dpy, XkbUseCoreKbd, events, on ? events : 0);
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, StateDetails, on ? StateDetails : 0);
    watching = on;
    hearingHeld = true;
}

// Between calls the state events tell of a modifier the user presses; while keys of ours
// go out they would tell of ours too, and the marks ask instead.
void X11KeystrokeInjector::Private::hearHeldModifiers(bool on)
{
    if (!watching || on == hearingHeld)
        return;
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, HeldModifierDetails,
                          on ? HeldModifierDetails : 0);
    hearingHeld = on;
}

// Asks, right behind the mark just asked for, which modifiers are held there.
void X11KeystrokeInjector::Private::askHeldModifiers(std::size_t slot)
{
    heldAsked[slot].reset();
    if (!watching || hearingHeld)
        return;
    if (!xcb)
        xcb = XGetXCBConnection(dpy);
    heldAsked[slot] = xcb_xkb_get_state(xcb, XCB_XKB_ID_USE_CORE_KBD);
}

// The answer for the mark just taken (its request comes right behind the mark's, so it is
// in, or nearly). No answer (the server refused, or the connection broke): held, to be safe.
void X11KeystrokeInjector::Private::takeHeldModifiers(std::size_t slot)
{
    if (!heldAsked[slot])
        return;
    xcb_xkb_get_state_reply_t *reply = xcb_xkb_get_state_reply(xcb, *heldAsked[slot], nullptr);
    heldAsked[slot].reset();
    heldAtMark = reply ? unsigned(reply->baseMods | reply->latchedMods) : ~0u;
    std::free(reply);
}

// Whether the keyboard is still as the call planned with, by what the events queued so far
// say (the caller has had an answer or a mark from the server after its last keys, so they
// are in): no keymap change but ours (another program loading a keymap turns our keys into
// other characters) and, in the middle of a call, no key that switched the group or a
// lock; the modifiers held are noted. Before a call the state is read afresh instead. The
// focus events of the watched window are noted on the way. Only events from before the
// request `before` count: behind a mark, the keys sent after it are already under way, and
// their Shift is ours; nothing of ours is held at a mark. The events are taken out of the
// queue, which nobody else reads.
bool X11KeystrokeInjector::Private::keyboardAsFound(bool midCall, unsigned long before)
{
    bool asFound = true;
    bool keymapNews = false;
    XEvent event;
    struct Wanted {
        int xkbBase;
        Window watched;
        unsigned long before;
    } wanted{xkbEventBase, watched, before};
    auto ours = [](Display *, XEvent *e, XPointer arg) -> Bool {
        const Wanted &w = *reinterpret_cast<const Wanted *>(arg);
        return e->xany.serial < w.before && (e->type == MappingNotify || e->type == w.xkbBase ||
                                             (w.watched != None && e->xany.window == w.watched));
    };
    // From the head of the queue, reading and writing nothing: this is asked at every mark,
    // and a look at the connection each time was most of the system calls of a send.
    // Behind an event of someone else's (none is expected), the queue is searched.
    auto next = [&] {
        if (XEventsQueued(dpy, QueuedAlready) == 0)
            return false;
        XPeekEvent(dpy, &event);
        if (event.xany.serial >= before)
            return false;
        if (ours(dpy, &event, reinterpret_cast<XPointer>(&wanted))) {
            XNextEvent(dpy, &event);
            return true;
        }
        return XCheckIfEvent(dpy, &event, ours, reinterpret_cast<XPointer>(&wanted)) == True;
    };
    while (next()) {
        if (event.type != MappingNotify && event.type != xkbEventBase) {
            noteFocusEvent(event);
            continue;
        }
        if (event.type == MappingNotify) {
            if (event.xmapping.request != MappingPointer && !lease.ownChange(event.xmapping.serial))
                keymapNews = true;
            continue;
        }
        const XkbEvent &xkb = reinterpret_cast<const XkbEvent &>(event);
        switch (xkb.any.xkb_type) {
        case XkbMapNotify:
        case XkbNewKeyboardNotify:
            if (!lease.ownChange(xkb.any.serial))
                keymapNews = true;
            break;
        case XkbStateNotify:
            stateNews = true;
            if (!midCall)
                break;
            heldMods = xkb.state.base_mods | xkb.state.latched_mods;
            if (xkb.state.keycode != 0 && (xkb.state.changed & KeyMovedState))
                asFound = fail(Cause::KeyboardChanged, "a key switched the layout or a lock");
            break;
        default:
            break;
        }
    }
    // The server also announces a new keyboard when keys come from another device than
    // before (the user's keyboard, then ours), with the same keymap: only a look at the
    // keymap itself tells.
    if (keymapNews && !lease.keymapUnchanged())
        asFound = fail(Cause::KeyboardChanged, "another program changed the keymap");
    return asFound;
}

// Everything back at once: no key down, the user's locks, the keymap; no wait for the
// target. The job types nothing more.
void X11KeystrokeInjector::Private::restoreNow()
{
    X11ErrorTrap trap(dpy);
    releaseAll();
    if (lease.locked())
        lease.unlock();
    XSync(dpy, False);
    lease.endCall();
    lease.restore();
    restoredNow = true;
}

// The top-level window that holds the focus (its frame under a window manager), or the
// focus itself when that is no window (None, PointerRoot).
Window X11KeystrokeInjector::Private::focusTopLevel()
{
    Window window = None;
    int revert = 0;
    XGetInputFocus(dpy, &window, &revert);
    // Windows are seldom reparented while they hold the focus; the walk up is done again
    // only when the focus has moved.
    if (window == focusSeen && window != None)
        return focusSeenTop;
    focusSeen = window;
    if (window != None && window != PointerRoot) {
        window = topLevelOf(dpy, window);
        if (window == None)
            focusSeen = None; // gone while we asked
    }
    focusSeenTop = window;
    return window;
}

// Whether the focus is on the target or a window inside it (under a window manager the
// frame is outside: the target is the client window).
bool X11KeystrokeInjector::Private::focusInsideTarget()
{
    Window window = None;
    int revert = 0;
    XGetInputFocus(dpy, &window, &revert);
    if (window == target)
        return true;
    if (window == None || window == PointerRoot)
        return false;
    if (window == insideSeen)
        return insideSeenResult;
    insideSeen = window;
    insideSeenResult = false;
    while (window != None) {
        const std::optional<X11TreeLink> link = parentOf(dpy, window);
        if (!link) {
            insideSeen = None;
            return false; // gone while we asked
        }
        if (link->parent == target) {
            insideSeenResult = true;
            break;
        }
        if (link->parent == link->root)
            break;
        window = link->parent;
    }
    return insideSeenResult;
}

// Whether another client holds the keyboard grabbed (a screen locker, an open menu): keys
// we send would go to it, whatever has the focus. There is no query for that; asking for
// the grab ourselves and letting it go at once is the way to find out. Our short grab
// sends the focus window a FocusOut and a FocusIn in grab mode, which clients take as no
// change of focus; it is asked together with the focus, at the same cadence.
bool X11KeystrokeInjector::Private::keyboardGrabbedElsewhere()
{
    const int status =
        XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) {
        XUngrabKeyboard(dpy, CurrentTime);
        return false;
    }
    return true;
}

// From here on the focus of `window` is heard of rather than asked for: whether another
// client holds the keyboard is asked once, before the selection (our own grab's focus
// events are then not heard), and where the focus is once, after it. False when the keys
// may not go there now. `focusAtStart`: see keysMayGoOn.
bool X11KeystrokeInjector::Private::watchFocus(Window window, Window focusAtStart)
{
    unwatchFocus();
    if (keyboardGrabbedElsewhere())
        return fail(Cause::KeyboardGrabbed, "another client holds the keyboard");
    XSelectInput(dpy, window, FocusChangeMask | StructureNotifyMask);
    watched = window;
    watchedSince = NextRequest(dpy);
    focusInside = target != None ? focusInsideTarget() : focusTopLevel() == focusAtStart;
    focusLeft = grabSeen = watchedGone = false;
    return focusInside || fail(Cause::FocusLost, "the focus is not in the window the keys are meant for");
}

void X11KeystrokeInjector::Private::unwatchFocus()
{
    if (watched == None)
        return;
    {
        // The window may be gone: that is no failure of the call under way.
        X11ErrorTrap quiet(dpy);
        XSelectInput(dpy, watched, NoEventMask);
    }
    XEvent event;
    auto ofWatched = [](Display *, XEvent *e, XPointer arg) -> Bool {
        return e->xany.window == *reinterpret_cast<Window *>(arg);
    };
    while (XCheckIfEvent(dpy, &event, ofWatched, reinterpret_cast<XPointer>(&watched)))
        ;
    watched = None;
}

// Focus events say where the focus went relative to the watched window; those about its
// inferiors (the focus moving inside it) and the pointer do not move it in or out. A grab
// shows as a focus change in grab mode, as if the focus went to the grab window, though
// keys then go to the grabbing client wherever the focus is.
void X11KeystrokeInjector::Private::noteFocusEvent(const XEvent &event)
{
    if (event.xany.serial < watchedSince)
        return;
    switch (event.type) {
    case FocusIn:
    case FocusOut: {
        const XFocusChangeEvent &focus = event.xfocus;
        if (focus.mode == NotifyGrab) {
            grabSeen = true;
            break;
        }
        if (focus.mode == NotifyUngrab || focus.detail == NotifyInferior || focus.detail == NotifyPointer ||
            focus.detail == NotifyPointerRoot || focus.detail == NotifyDetailNone)
            break;
        focusInside = event.type == FocusIn;
        if (!focusInside)
            focusLeft = true;
        break;
    }
    case UnmapNotify:
    case DestroyNotify:
        focusInside = false;
        focusLeft = true;
        watchedGone = watchedGone || event.type == DestroyNotify;
        break;
    default:
        break;
    }
}

// Whether the keys may go on, by what the events taken so far say (the server has answered
// or marked a point after the last keys sent): the focus inside the window the keys are
// meant for, no other client's grab, the keyboard as the call found it and no modifier
// held. In the middle of a call, the focus going out and back, or a grab that began and
// ended, count too: keys may have gone there. With nothing watched (no window had the
// focus when the call began) the focus is asked instead. `focusAtStart`: the top level
// that had the focus when the call began, for a call without a target.
bool X11KeystrokeInjector::Private::keysMayGoOn(bool midCall, Window focusAtStart, unsigned long before)
{
    if (!keyboardAsFound(true, before))
        return false;
    if (heldAtMark) {
        heldMods = *heldAtMark;
        heldAtMark.reset();
    }
    if (heldMods != 0)
        return fail(Cause::KeyHeld, "a modifier is held");
    if (watched == None) {
        if (focusTopLevel() != focusAtStart)
            return fail(Cause::FocusLost, "the focus moved to another window");
        return !keyboardGrabbedElsewhere() ||
               fail(Cause::KeyboardGrabbed, "another client holds the keyboard");
    }
    if (grabSeen)
        return fail(Cause::KeyboardGrabbed, "another client grabbed the keyboard");
    if (watchedGone)
        return fail(Cause::WindowGone, "the window the keys are meant for closed");
    if (!focusInside || (midCall && focusLeft))
        return fail(Cause::FocusLost, "the focus left the window the keys are meant for");
    return true;
}

X11KeystrokeInjector::X11KeystrokeInjector(X11Display &display)
    : m_d(std::make_unique<Private>(display.native()))
{
}

X11KeystrokeInjector::~X11KeystrokeInjector()
{
    {
        X11ErrorTrap trap(m_d->dpy);
        m_d->releaseAll();
        m_d->restoreMapping();
    }
    if (m_d->pingDpy)
        XCloseDisplay(m_d->pingDpy);
}

void X11KeystrokeInjector::beginJob()
{
    if (m_d->depth++ == 0) {
        m_d->clearTable(); // the layout may have changed since the last job
        m_d->watchKeyboard(true);
    }
}

void X11KeystrokeInjector::endJob()
{
    if (m_d->depth == 0)
        return;
    if (--m_d->depth == 0) {
        X11ErrorTrap trap(m_d->dpy);
        m_d->releaseAll();
        m_d->restoreMapping();
        m_d->watchKeyboard(false);
        m_d->heldAtMark.reset();
        m_d->unwatchFocus();
        m_d->clearTable();
        m_d->target = None;
        m_d->cutShort = false;
        m_d->restoredNow = false;
    }
}

bool X11KeystrokeInjector::watchesTarget() const
{
    // Watched since a call of this job began: its focus and structure events come in.
    return m_d->target != None && m_d->watched == m_d->target;
}

void X11KeystrokeInjector::setWaitHook(WaitHook hook)
{
    m_d->waitHook = std::move(hook);
}

void X11KeystrokeInjector::restoreKeyboardNow()
{
    m_d->restoreNow();
}

void X11KeystrokeInjector::setTargetWindow(WindowId window)
{
    // A file sets its target again before every line: what was learnt of it stays, a
    // toolkit that did not answer a ping in time included.
    if (m_d->target == Window(window))
        return;
    m_d->target = Window(window);
    m_d->insideSeen = None;
    m_d->slowClientKnown = false;
}

void X11KeystrokeInjector::expectCharacters(const std::u32string &characters)
{
    Private &d = *m_d;
    if (d.depth == 0)
        return;
    X11ErrorTrap trap(d.dpy);
    if (!d.buildTable())
        return;
    d.upcoming.clear();
    for (char32_t c : characters) {
        const std::optional<Planned> p = planCharacter(c);
        if (p && !d.inLayout(*p))
            d.upcoming.push_back(SpareKeyPool::Symbol(p->keysym));
    }
    // Into free slots only, and only before the job's first change: what is bound now
    // may still be in use, and once typing has begun a change for the few new characters
    // of one more line costs as much as the one typing makes when it needs them, which
    // binds the characters of many lines at once.
    if (!d.lease.changed())
        d.bind(d.lease.pool().planFree(d.upcoming));
    trap.sync();
}

Result X11KeystrokeInjector::typeActions(const KeyActions &actions)
{
    InjectionJob job(*this); // a call outside a job is a job of its own
    Private &d = *m_d;
    X11ErrorTrap trap(d.dpy);

    // The marks: the server's time before our first key event, after every EventsPerMark
    // events, and after our last, the releases below included, on every path (above all
    // when the focus moved away mid-line). Each is asked for without waiting and taken in
    // the order asked; the first and the last make the call's span of our own keys. None
    // is left untaken when the call returns: the window system reads the same clock.
    struct Marks {
        Private &d;
        int waiting = 0;
        bool begun = false, ended = false;
        Time first = 0, last = 0;
        // The requests of the marks waiting, oldest first, and of the last one taken.
        std::array<unsigned long, 4> serials{};
        unsigned long taken = NoLimit;
        void ask()
        {
            d.native.askTime();
            serials[std::size_t(waiting)] = NextRequest(d.dpy) - 1;
            d.askHeldModifiers(std::size_t(waiting));
            ++waiting;
            d.eventsSinceMark = 0;
        }
        void begin()
        {
            // From here our own keys go out: the marks ask for the modifiers held.
            d.hearHeldModifiers(false);
            ask();
            begun = true;
        }
        void takeOldest()
        {
            const Time time = d.native.takeTime();
            d.takeHeldModifiers(0);
            taken = serials[0];
            std::move(serials.begin() + 1, serials.end(), serials.begin());
            std::move(d.heldAsked.begin() + 1, d.heldAsked.end(), d.heldAsked.begin());
            d.heldAsked.back().reset();
            --waiting;
            if (first == 0)
                first = time;
            last = time;
        }
        // After the last event: once its mark is here, the server has taken every event
        // before it, and every error and focus event they caused is in. `readState`: the
        // keyboard's state is read behind the mark, for the next call.
        void end(bool readState = false)
        {
            if (!begun || ended)
                return;
            // Every key of ours is down and up again: a modifier pressed from here on is
            // someone else's, and heard of. The state read behind the last mark is newer
            // than what the marks said.
            d.hearHeldModifiers(true);
            ask();
            ended = true;
            if (readState)
                d.readStateAtEnd();
            while (waiting > 0)
                takeOldest();
        }
        ~Marks()
        {
            if (!begun)
                return;
            end();
            d.typed.add(std::uint32_t(first), std::uint32_t(last));
        }
    } marks{d};

    // Whatever happens below, nothing we pressed stays down and the user's group is back.
    struct ReleaseGuard {
        Private &d;
        ~ReleaseGuard()
        {
            d.releaseAll();
            if (d.lease.locked()) {
                d.lease.unlock();
                XSync(d.dpy, False);
            }
            d.lease.endCall();
        }
    } releaseGuard{d};

    d.why = Result();
    if (d.restoredNow)
        return Result::failure(Cause::Stopped, "the keyboard was put back");
    if (!d.buildTable())
        return d.failure();
    if (!d.lease.stillOurs())
        return Result::failure(Cause::KeyboardChanged, "another program changed a key of ours");
    d.releaseHeldModifiers();
    if (!d.modifiersUp())
        return d.failure();

    // What comes before a character that cannot be typed is typed, and the call fails there.
    std::vector<Planned> plan;
    plan.reserve(actions.size());
    bool planned = true;
    for (const KeyAction &a : actions) {
        std::optional<Planned> p =
            a.type == KeyAction::Type::Named ? Planned{namedKeySym(a.key)} : planCharacter(a.character);
        if (!p || p->keysym == NoSymbol) {
            planned = false;
            break;
        }
        p->modifiers = a.modifiers;
        plan.push_back(*p);
    }

    auto modifierKeys = [&](const Planned &p, const Stroke &s, std::array<KeyCode, 4> &keys) -> int {
        int n = 0;
        auto add = [&](KeyCode k) {
            if (k == 0)
                return false;
            if (std::find(keys.begin(), keys.begin() + n, k) == keys.begin() + n)
                keys[std::size_t(n++)] = k;
            return true;
        };
        const X11KeyTable::ModifierKeys &held = d.table.modifierKeys();
        bool ok = true;
        if (p.modifiers & ControlModifier)
            ok = ok && add(held.control);
        if (p.modifiers & AltModifier)
            ok = ok && add(held.alt);
        if ((p.modifiers & ShiftModifier) || (s.mods & ShiftMask))
            ok = ok && add(held.shift);
        if (s.mods & held.level3Mask & ~unsigned(ShiftMask))
            ok = ok && add(held.level3);
        return ok ? n : -1;
    };

    // The keys are meant for the target, or with none set for the window that has the
    // focus now. If the focus moves to another window while we type (the target closed,
    // and the window manager handed the focus on), the rest must not follow it there. The
    // focus is watched from the first call of a job on (a call's start has had the state's
    // answer, so every event before it is in); a grab heard of between calls is asked about
    // again, since it may have ended unheard.
    const Window focusAtStart = d.target != None ? Window(None) : d.focusTopLevel();
    const Window meantFor = d.target != None ? d.target : focusAtStart;
    if (!d.keyboardAsFound(true))
        return d.failure();
    if (meantFor == None || meantFor == PointerRoot) {
        d.unwatchFocus();
    } else if ((meantFor != d.watched || d.grabSeen) && !d.watchFocus(meantFor, focusAtStart)) {
        return d.failure();
    }
    d.focusLeft = false;
    if (!d.keysMayGoOn(false, focusAtStart))
        return d.failure();
    // Every EventsPerMark events: a mark, and the one before it taken (it is past the keys
    // before it by now, or nearly), with what the events say by then.
    auto markAndLook = [&] {
        marks.ask();
        XFlush(d.dpy); // the server works on this stretch while we wait for the mark before it
        while (marks.waiting > 1)
            marks.takeOldest();
        return d.keysMayGoOn(true, focusAtStart, marks.taken);
    };

    if (!plan.empty())
        marks.begin();
    for (const Planned &p : plan) {
        std::optional<Stroke> stroke = d.lookup(p);
        if (!stroke) {
            // A character the layout lacks and no spare key holds yet. Binding it waits for
            // the target (and the server); what happened meanwhile is in by then.
            if (!d.bindFor(plan, std::size_t(&p - plan.data())))
                return d.failure();
            marks.ask();
            while (marks.waiting > 0)
                marks.takeOldest();
            if (!d.keysMayGoOn(true, focusAtStart))
                return d.failure();
            stroke = d.lookup(p);
            if (!stroke)
                return Result::failure(Cause::CannotType, "no key could be bound to a character");
        }
        std::array<KeyCode, 4> mods{};
        const int n = modifierKeys(p, *stroke, mods);
        if (n < 0)
            return Result::failure(Cause::CannotType, "the layout has no key for a modifier asked for");
        // The whole group of a key goes out between two marks, never split (with the
        // state locks before it, each no bigger than a fake event).
        const int events = 2 * (n + 1);
        if (d.eventsSinceMark + events > EventsPerMark && !markAndLook())
            return d.failure();
        const bool onPlace = stroke->group >= 0;
        // Nor a lock, which the user would find in force after our death: their next
        // words typed in capitals, or in another script.
        if (onPlace && !d.native.keyboardGuarded())
            return Result::failure(Cause::CannotType, "no keyboard watchdog runs to put a locked group back");
        d.makeRoomFor(events + 2);
        d.lease.lock(stroke->group, stroke->lockedMods);
        for (int i = 0; i < n; ++i)
            d.press(mods[std::size_t(i)], onPlace);
        d.press(stroke->code, onPlace);
        d.release(stroke->code, onPlace);
        for (int i = n - 1; i >= 0; --i)
            d.release(mods[std::size_t(i)], onPlace);
    }
    // Every key went down and up again in the loop. The last mark answers for them all:
    // the focus may have gone during the last stretch.
    marks.end(true);
    if (!plan.empty() && !d.keysMayGoOn(true, focusAtStart, marks.taken))
        return d.failure();
    if (trap.sync() != 0)
        return Result::failure(Cause::Other, "the X server refused a request");
    if (!planned)
        return Result::failure(Cause::CannotType, "not a character that can be typed");
    return {};
}

bool X11KeystrokeInjector::mayHaveTyped(std::uint32_t time) const
{
    return m_d->typed.contains(time);
}

} // namespace brindle::platform
