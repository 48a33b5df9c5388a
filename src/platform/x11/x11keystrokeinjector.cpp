#include "x11keystrokeinjector.h"

#include "platform/log.h"
#include "platform/typedspans.h"
#include "sparekeypool.h"
#include "targetpacer.h"
#include "x11display.h"
#include "x11keytable_p.h"
#include "x11native_p.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <utility>

#include <poll.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// For the room left in Xlib's output buffer (makeRoomFor). It defines min and max.
#include <X11/Xlibint.h>
#include <X11/extensions/xtestproto.h>
#undef min
#undef max

namespace brindle::platform {

namespace {

// The keys must go where they are meant to, and nowhere else. Before each call and at
// least every EventsPerCheck fake events we ask the server where the focus is (a round
// trip, which also tells that the server has taken every event before it), so that a
// window taking the focus mid-line receives fewer than that many events. A round trip
// per 64 events is the price of that (ASCII in the prose rows of bench/ shows what is left).
constexpr int EventsPerCheck = 64;

// How long a target that answers pings may take to answer one before a mapping change. A
// starved Qt text box took over a second; one that never answers would hold every change
// this long, so after one miss the job paces by estimate.
constexpr auto PingPatience = std::chrono::seconds(5);

// A key's symbols as the server keeps them, for telling whether it still has what we wrote.
struct KeyCopy final {
    int groups = 0;
    int width = 0;
    std::array<unsigned char, XkbNumKbdGroups> types{};
    std::vector<KeySym> syms;
    friend bool operator==(const KeyCopy &, const KeyCopy &) = default;
};

KeyCopy copyOf(XkbDescPtr xkb, int code)
{
    KeyCopy key;
    key.groups = XkbKeyNumGroups(xkb, code);
    key.width = key.groups > 0 ? XkbKeyGroupsWidth(xkb, code) : 0;
    for (int g = 0; g < key.groups; ++g)
        key.types[std::size_t(g)] = xkb->map->key_sym_map[code].kt_index[g];
    const KeySym *syms = XkbKeySymsPtr(xkb, code);
    key.syms.assign(syms, syms + key.groups * key.width);
    return key;
}

// The parent of `window` and the root it lies under; false when the window is gone.
bool parentOf(Display *dpy, Window window, Window &parent, Window &root)
{
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
        return false;
    if (children)
        XFree(children);
    return true;
}

struct Planned final {
    KeySym keysym = NoSymbol;
    char32_t character = 0; // 0 for named keys
    std::uint8_t modifiers = NoModifier;
};

// A printable character as typeActions plans it; nothing for one no key could type.
std::optional<Planned> planCharacter(char32_t c)
{
    if (c < 0x20 || c == 0x7f || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return std::nullopt;
    Planned p;
    p.keysym = unicodeKeySym(c);
    p.character = c;
    return p;
}

} // namespace

struct X11KeystrokeInjector::Private final {
    struct XkbFree {
        void operator()(XkbDescPtr p) const { XkbFreeKeyboard(p, 0, True); }
    };
    using XkbDesc = std::unique_ptr<XkbDescRec, XkbFree>;

    explicit Private(X11Display::Native &connection) : native(connection), dpy(connection.display) {}

    bool buildTable();
    void clearTable();
    std::optional<Stroke> lookup(const Planned &p);
    void settleBeforeRemap();
    Window pingableClient();
    bool slowTarget();
    bool pingTarget();
    bool bind(const std::vector<SpareKeyPool::Rebind> &rebinds);
    bool carriesOurs(int code) const { return layoutGroups[std::size_t(code)] >= 0; }
    bool serverHasOurs(XkbDescPtr now, int code) const;
    bool keymapStillOurs();
    void composeKey(int code);
    bool sendSpan(int low, int high);
    bool bindFor(const std::vector<Planned> &plan, std::size_t from);
    bool inLayout(const Planned &p) const { return table.has(p.keysym, p.character); }
    void restoreMapping();
    void press(KeyCode code);
    void release(KeyCode code);
    void releaseAll();
    void releaseHeldModifiers();
    void lockState(int group, unsigned mods);
    void unlockState() { lockState(-1, 0); }
    void countEvent();
    Window focusTopLevel();
    bool focusInsideTarget();
    bool keyboardGrabbedElsewhere();
    void makeRoomFor(int events);

    X11Display::Native &native;
    Display *dpy;
    int depth = 0;
    bool haveTable = false;
    bool haveXTest = false;
    X11KeyTable table;
    int userLockedGroup = 0; // the user's locked group and modifiers, as the call found them
    unsigned userLockedMods = 0;
    int groupLocked = -1;    // the group we locked for a place of ours; -1: the user's is in force
    unsigned modsLocked = 0; // and the level's modifiers locked with it
    std::vector<SpareKeyPool::Symbol> upcoming; // announced, not in the layout, soonest first

    SpareKeyPool pool;
    LayoutGroups layoutGroups{};            // which keys carry places of ours
    XkbDesc working;                        // the server's map with our bindings
    XkbDesc original;                       // as it was before the job's first binding
    int changedLow = 256, changedHigh = -1; // the spare keys that differ from `original` lie in here
    bool remapped = false;
    std::unordered_map<int, KeyCopy> sentKeys; // what we last wrote to a key of ours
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

    std::vector<KeyCode> down;
    int eventsSinceCheck = 0;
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

bool X11KeystrokeInjector::Private::buildTable()
{
    if (haveTable) {
        XkbStateRec state{};
        XkbGetState(dpy, XkbUseCoreKbd, &state);
        userLockedGroup = state.locked_group;
        userLockedMods = state.locked_mods;
        if (!table.builtFor(state.group, state.locked_mods))
            table.build(working.get(), state.group, state.locked_mods, layoutGroups);
        return true;
    }
    if (!haveXTest) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        haveXTest = XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
        if (!haveXTest)
            return false;
        // Our own fake events must not be held back by a grab someone else has.
        XTestGrabControl(dpy, True);
    }
    working.reset(XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask | XkbKeyActionsMask,
                            XkbUseCoreKbd));
    if (!working)
        return false;
    XkbDescPtr xkb = working.get();

    XkbStateRec state{};
    XkbGetState(dpy, XkbUseCoreKbd, &state);
    userLockedGroup = state.locked_group;
    userLockedMods = state.locked_mods;
    pool = SpareKeyPool();
    layoutGroups.fill(-1);
    table.build(xkb, state.group, state.locked_mods, layoutGroups);

    const int levels = table.fourLevelType() >= 0 ? 4 : table.modifierKeys().shift ? 2 : 1;
    std::vector<SpareKeyPool::Slot> slots = surveyPlaces(dpy, xkb, levels, layoutGroups);
    pool = SpareKeyPool(std::move(slots));
    haveTable = true;
    return true;
}

void X11KeystrokeInjector::Private::clearTable()
{
    haveTable = false;
    working.reset();
    original.reset();
    table.clear();
    upcoming.clear();
    sentKeys.clear();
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
    if (const int i = pool.find(SpareKeyPool::Symbol(p.keysym)); i >= 0) {
        const SpareKeyPool::Slot &slot = pool.all()[std::size_t(i)];
        const unsigned shift = (slot.level & 1) ? unsigned(ShiftMask) : 0u;
        const unsigned level3 = slot.level >= 2 ? table.modifierKeys().level3Mask : 0u;
        return Stroke{KeyCode(slot.keycode), 0, slot.group, shift | level3};
    }
    return std::nullopt;
}

// A target that answers pings says when it is through everything sent before the change;
// for the others the pacer's estimate has to do.
void X11KeystrokeInjector::Private::settleBeforeRemap()
{
    if (pingTarget())
        return;
    pacer.settleBeforeRemap([this] { XSync(dpy, False); });
}

// Asks the target to answer a ping and waits for the answer. Qt and GTK answer while they
// go through their events in order, after translating every key before the ping with the
// keymap they hold (and fetching a changed one when its notify comes): once the answer is
// here, no key sent before it can be read with a binding we change next, however slow the
// target is (a Qt text box built with the address sanitizer took longer than any
// allowance, and typed a line's last characters with the next line's bindings). False when
// the target's toolkit does not answer pings, or did not answer one in time in this job.
bool X11KeystrokeInjector::Private::pingTarget()
{
    if (!slowTarget() || !answersPings)
        return false;
    if (!pingDpy) {
        pingDpy = XOpenDisplay(DisplayString(dpy));
        if (!pingDpy) {
            answersPings = false;
            return false;
        }
        // The answer goes to the root for the window manager, with SubstructureNotify by the
        // book and StructureNotify from Qt: either reaches a client that selects both.
        XSelectInput(pingDpy, DefaultRootWindow(pingDpy), StructureNotifyMask | SubstructureNotifyMask);
    }
    // The keys must be with the target before the ping, which goes on another connection.
    XSync(dpy, False);
    X11ErrorTrap trap(pingDpy);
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
    XFlush(pingDpy);
    const auto deadline = std::chrono::steady_clock::now() + PingPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(pingDpy)) {
            XEvent answer;
            XNextEvent(pingDpy, &answer);
            if (answer.type == ClientMessage && answer.xclient.message_type == protocols &&
                Atom(answer.xclient.data.l[0]) == ping && answer.xclient.data.l[1] == pingSerial)
                return trap.sync() == 0;
        }
        pollfd fd{ConnectionNumber(pingDpy), POLLIN, 0};
        poll(&fd, 1, 20);
    }
    log(LogLevel::Warning,
        "the target did not answer a ping in time; pacing by estimate for the rest of the job");
    answersPings = false;
    return false;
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
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy, window, protocols, 0, 64, False, XA_ATOM, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            const Atom *atoms = reinterpret_cast<const Atom *>(data);
            const Atom *end = atoms + (format == 32 ? items : 0);
            const bool answers = std::find(atoms, end, ping) != end;
            XFree(data);
            return answers ? window : Window(None);
        }
        Window root = None, parent = None;
        if (!parentOf(dpy, window, parent, root))
            return None;
        if (parent == root)
            return None;
        window = parent;
    }
    return None;
}

// Whether the key `code` of ours has in `now` what we last wrote to it (as it was before
// our first change, if we never did): otherwise someone else has changed the keymap since (a
// desktop that switches layouts by loading a new keymap, say), and the places of ours on it
// no longer type what the pool says.
bool X11KeystrokeInjector::Private::serverHasOurs(XkbDescPtr now, int code) const
{
    const auto it = sentKeys.find(code);
    return copyOf(now, code) == (it != sentKeys.end() ? it->second : copyOf(original.get(), code));
}

// Whether every key we have changed still has what we wrote. Asked before each call while
// places of ours are bound, at the price of a round trip: a character typed on a place the
// keymap no longer has would come out as some other character.
bool X11KeystrokeInjector::Private::keymapStillOurs()
{
    if (!remapped || changedHigh < changedLow)
        return true;
    const XkbDesc now(XkbGetMap(dpy, XkbKeySymsMask, XkbUseCoreKbd));
    if (!now)
        return false;
    for (int code = changedLow; code <= changedHigh; ++code)
        if (carriesOurs(code) && !serverHasOurs(now.get(), code))
            return false;
    return true;
}

// Our copy of `code` in `working`: the layout's groups as they were, then ours, two or four
// levels each (Shift picks the second, AltGr the third, Caps Lock does nothing), as many as
// the highest bound place needs. A key with nothing of ours bound is exactly as it was.
void X11KeystrokeInjector::Private::composeKey(int code)
{
    XkbDescPtr xkb = working.get();
    XkbDescPtr was = original.get();
    const int own = layoutGroups[std::size_t(code)];
    KeySym syms[XkbNumKbdGroups][4] = {};
    int groups = own;
    for (const SpareKeyPool::Slot &slot : pool.all()) {
        if (slot.keycode == code && slot.bound != 0) {
            syms[slot.group][slot.level] = slot.bound;
            groups = std::max(groups, slot.group + 1);
        }
    }
    if (groups == own) {
        const int n = XkbKeyNumSyms(was, code);
        KeySym *out = XkbResizeKeySyms(xkb, KeyCode(code), n);
        if (!out && n > 0)
            return;
        std::copy_n(XkbKeySymsPtr(was, code), n, out);
        xkb->map->key_sym_map[code] = was->map->key_sym_map[code];
        xkb->map->key_sym_map[code].offset = (unsigned short)(out - xkb->map->syms);
        return;
    }
    bool four[XkbNumKbdGroups] = {};
    bool anyFour = false;
    for (int g = own; g < groups; ++g) {
        four[g] = syms[g][2] != NoSymbol || syms[g][3] != NoSymbol;
        anyFour = anyFour || four[g];
        // An empty place repeats its neighbour, as a layout's one-symbol keys do.
        for (int level : {0, 2}) {
            if (syms[g][level] == NoSymbol)
                syms[g][level] = syms[g][level + 1];
            if (syms[g][level + 1] == NoSymbol)
                syms[g][level + 1] = syms[g][level];
        }
    }
    const int ownWidth = own > 0 ? XkbKeyGroupsWidth(was, code) : 0;
    const int width = std::max(ownWidth, anyFour ? 4 : 2);
    KeySym *out = XkbResizeKeySyms(xkb, KeyCode(code), width * groups);
    if (!out)
        return;
    std::fill_n(out, width * groups, KeySym(NoSymbol));
    const XkbSymMapRec &wasMap = was->map->key_sym_map[code];
    XkbSymMapPtr map = &xkb->map->key_sym_map[code];
    for (int g = 0; g < XkbNumKbdGroups; ++g) {
        if (g < own) {
            map->kt_index[g] = wasMap.kt_index[g];
            for (int level = 0; level < ownWidth; ++level)
                out[g * width + level] = XkbKeySymEntry(was, code, level, g);
        } else {
            map->kt_index[g] = (unsigned char)(four[g] ? table.fourLevelType() : XkbTwoLevelIndex);
            if (g < groups)
                std::copy_n(syms[g], four[g] ? 4 : 2, out + g * width);
        }
    }
    // Out of range as the layout had it; never used: the user's group stays in the layout's.
    map->group_info = XkbSetNumGroups(own > 0 ? wasMap.group_info : 0, groups);
    map->width = (unsigned char)width;
}

// Sends the keys from low to high in one request, ours as `working` has them and the
// others in between exactly as the server has them now, read just before: a change never
// puts back a stale copy of a key that is not ours (the user may have switched layouts
// since the job began). A key of ours that someone else has changed since we last wrote it
// is left as the server has it, and the change fails. One request per run of adjacent keys
// of ours would touch no other key at all, but Xvfb's 19 spare keys alone lie in 17 runs:
// 17 notifies per change, each making every client refetch (a Qt client rebuilds its
// keymap, openbox regrabs its key bindings), and a Qt text box then typed a fifth of a
// text wrong (see bench/README.md).
bool X11KeystrokeInjector::Private::sendSpan(int low, int high)
{
    // Read into a map of its own: Xlib leaves a key the reply has no symbols for as the map
    // it reads into had it.
    const XkbDesc now(XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    if (!now)
        return false;
    XkbDescPtr ours = working.get();
    XkbDescPtr out = now.get();
    bool intact = true;
    for (int code = low; code <= high; ++code) {
        if (!carriesOurs(code))
            continue;
        if (!serverHasOurs(out, code)) {
            intact = false;
            continue;
        }
        const int n = XkbKeyNumSyms(ours, code);
        KeySym *syms = XkbResizeKeySyms(out, KeyCode(code), n);
        if (!syms && n > 0)
            return false;
        std::copy_n(XkbKeySymsPtr(ours, code), n, syms);
        const unsigned short offset = out->map->key_sym_map[code].offset;
        out->map->key_sym_map[code] = ours->map->key_sym_map[code];
        out->map->key_sym_map[code].offset = offset;
        sentKeys[code] = copyOf(out, code);
    }
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = KeyCode(low);
    changes.num_key_syms = (unsigned char)(high - low + 1);
    XkbChangeMap(dpy, out, &changes);
    return intact;
}

// Makes one mapping change: the slots of `rebinds` take their new keysyms. An X error
// marks the changed slots unbound and fails: what they type is no longer known.
bool X11KeystrokeInjector::Private::bind(const std::vector<SpareKeyPool::Rebind> &rebinds)
{
    if (rebinds.empty())
        return true;
    // Also before binding free slots: a plain Xlib client handed several mapping changes
    // in quick succession was seen to keep a stale copy of some of the keys (typing the
    // first level of a key where its third was meant) until a later change.
    settleBeforeRemap();

    if (!original) {
        original.reset(XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
        if (!original)
            return false;
    }
    pool.apply(rebinds);
    const auto &slots = pool.all();
    int low = 256, high = -1;
    std::array<bool, 256> touched{}; // a key holds up to 16 places: composed once
    for (const SpareKeyPool::Rebind &r : rebinds) {
        const int code = slots[r.slot].keycode;
        low = std::min(low, code);
        high = std::max(high, code);
        if (!std::exchange(touched[std::size_t(code)], true))
            composeKey(code);
    }

    X11ErrorTrap trap(dpy);
    const bool intact = sendSpan(low, high);
    changedLow = std::min(changedLow, low);
    changedHigh = std::max(changedHigh, high);
    remapped = true;
    // Once the server has processed the change, every notify about it is queued to each
    // client ahead of any key we send next.
    if (trap.sync() != 0 || !intact) {
        for (const SpareKeyPool::Rebind &r : rebinds)
            pool.unbind(r.slot);
        return false;
    }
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
    const std::vector<SpareKeyPool::Rebind> rebinds = pool.plan(coming);
    return !rebinds.empty() && bind(rebinds);
}

void X11KeystrokeInjector::Private::restoreMapping()
{
    if (!remapped)
        return;
    settleBeforeRemap();
    pool.unbindAll();
    if (original && working && changedHigh >= changedLow) {
        // Every key of ours exactly as it was.
        for (int code = changedLow; code <= changedHigh; ++code)
            if (carriesOurs(code))
                composeKey(code);
        sendSpan(changedLow, changedHigh);
    }
    changedLow = 256;
    changedHigh = -1;
    XSync(dpy, False);
    remapped = false;
    pacer.mappingChanged(slowTarget());
}

void X11KeystrokeInjector::Private::countEvent()
{
    pacer.keyEvent();
    ++eventsSinceCheck;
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

void X11KeystrokeInjector::Private::press(KeyCode code)
{
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    down.push_back(code);
    countEvent();
}

void X11KeystrokeInjector::Private::release(KeyCode code)
{
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (auto it = std::find(down.rbegin(), down.rend(), code); it != down.rend())
        down.erase(std::next(it).base());
    countEvent();
}

void X11KeystrokeInjector::Private::releaseAll()
{
    while (!down.empty())
        release(down.back());
    SyncIfPending(dpy);
}

// A place of ours is typed with the keyboard's group locked to the place's group, and the
// modifiers of its level (Shift, AltGr) locked too, for the key alone. The lock is a request
// on the same connection as the fake keys, so the server takes it before the key that
// follows and stamps the key's event with the group and modifiers; every client gets the
// state change ahead of the key. Locking the level instead of pressing Shift and AltGr
// around the key halves the events of most characters, and the target's work with them
// (see targetpacer.h). Back to the user's group and locks before any key of the layout and
// at the end of every call, whatever way it ends, so the user's state is never left changed. Real
// keys never go down while the state is ours; the modifiers a key string asks for around a
// place of ours have fewer groups and wrap back into their own.
void X11KeystrokeInjector::Private::lockState(int group, unsigned mods)
{
    const unsigned levelMods = unsigned(ShiftMask) | table.modifierKeys().level3Mask;
    const int wantedGroup = group < 0 ? userLockedGroup : group;
    const unsigned wantedMods = group < 0 ? (userLockedMods & levelMods) : (mods & levelMods);
    const int nowGroup = groupLocked < 0 ? userLockedGroup : groupLocked;
    const unsigned nowMods = groupLocked < 0 ? (userLockedMods & levelMods) : modsLocked;
    // A state notify costs the target next to nothing: it is not counted as an event.
    if (wantedMods != nowMods)
        XkbLockModifiers(dpy, XkbUseCoreKbd, levelMods, wantedMods);
    if (wantedGroup != nowGroup)
        XkbLockGroup(dpy, XkbUseCoreKbd, unsigned(wantedGroup));
    groupLocked = group;
    modsLocked = wantedMods;
}

// A modifier key the user still holds (the Ctrl of the Ctrl+P that asked for this, say)
// would change every key we type into a shortcut. It is let go, and not pressed again
// afterwards, which could leave it down after the user has lifted it. Locks (Caps Lock)
// are no held keys; the table of levels takes them into account.
void X11KeystrokeInjector::Private::releaseHeldModifiers()
{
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
    while (window != None && window != PointerRoot) {
        Window root = None, parent = None;
        if (!parentOf(dpy, window, parent, root)) {
            focusSeen = None;
            return None; // gone while we asked
        }
        if (parent == root || parent == None)
            break;
        window = parent;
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
        Window root = None, parent = None;
        if (!parentOf(dpy, window, parent, root)) {
            insideSeen = None;
            return false; // gone while we asked
        }
        if (parent == target) {
            insideSeenResult = true;
            break;
        }
        if (parent == root)
            break;
        window = parent;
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
    if (m_d->depth++ == 0)
        m_d->clearTable(); // the layout may have changed since the last job
}

void X11KeystrokeInjector::endJob()
{
    if (m_d->depth == 0)
        return;
    if (--m_d->depth == 0) {
        X11ErrorTrap trap(m_d->dpy);
        m_d->releaseAll();
        m_d->restoreMapping();
        m_d->clearTable();
        m_d->target = None;
    }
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
    if (!d.remapped)
        d.bind(d.pool.planFree(d.upcoming));
    trap.sync();
}

bool X11KeystrokeInjector::typeActions(const KeyActions &actions)
{
    InjectionJob job(*this); // a call outside a job is a job of its own
    Private &d = *m_d;
    X11ErrorTrap trap(d.dpy);

    // The server's time before our first key event and after our last, the releases
    // below included, on every path: above all when the focus moved away mid-line. Both
    // are asked for without waiting; on the way out, the answers are in by the time the
    // final sync returns.
    struct SpanGuard {
        Private &d;
        bool begun = false, endAsked = false;
        void begin()
        {
            d.native.askTime();
            begun = true;
        }
        void askEnd()
        {
            // Only with a beginning: an answer nobody takes would be read as the next one.
            if (!begun)
                return;
            d.native.askTime();
            endAsked = true;
        }
        ~SpanGuard()
        {
            if (!begun)
                return;
            if (!endAsked)
                d.native.askTime();
            const Time first = d.native.takeTime();
            d.typed.add(std::uint32_t(first), std::uint32_t(d.native.takeTime()));
        }
    } spanGuard{d};

    // Whatever happens below, nothing we pressed stays down and the user's group is back.
    struct ReleaseGuard {
        Private &d;
        ~ReleaseGuard()
        {
            d.releaseAll();
            if (d.groupLocked >= 0) {
                d.unlockState();
                XSync(d.dpy, False);
            }
        }
    } releaseGuard{d};

    if (!d.buildTable() || !d.keymapStillOurs())
        return false;
    d.releaseHeldModifiers();

    std::vector<Planned> plan;
    plan.reserve(actions.size());
    bool planned = true;
    for (const KeyAction &a : actions) {
        Planned p;
        p.modifiers = a.modifiers;
        if (a.type == KeyAction::Type::Named) {
            p.keysym = namedKeySym(a.key);
        } else {
            const char32_t c = a.character;
            if (c == U'\r') {
                p.keysym = XK_Return;
            } else if (c == U'\t') {
                p.keysym = XK_Tab;
            } else if (c < 0x20 || c == 0x7f) {
                // A line feed never stands alone in a key string (Enter is a named key);
                // other control characters have no key of their own. Nothing to type.
                continue;
            } else if (const std::optional<Planned> q = planCharacter(c)) {
                p.keysym = q->keysym;
                p.character = c;
            } else {
                planned = false; // not a code point
                break;
            }
        }
        if (p.keysym == NoSymbol) {
            planned = false;
            break;
        }
        plan.push_back(p);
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
    // and the window manager handed the focus on), the rest must not follow it there. Asked
    // before each run, since binding spare keys may wait, and every EventsPerCheck events.
    const Window focusAtStart = d.target != None ? Window(None) : d.focusTopLevel();
    auto focusStayed = [&] {
        d.eventsSinceCheck = 0;
        const bool inside = d.target != None ? d.focusInsideTarget() : d.focusTopLevel() == focusAtStart;
        return inside && !d.keyboardGrabbedElsewhere();
    };

    if (!focusStayed())
        return false;
    if (!plan.empty())
        spanGuard.begin();
    for (const Planned &p : plan) {
        std::optional<Stroke> stroke = d.lookup(p);
        if (!stroke) {
            // A character the layout lacks and no spare key holds yet.
            if (!d.bindFor(plan, std::size_t(&p - plan.data())) || !focusStayed())
                return false;
            stroke = d.lookup(p);
            if (!stroke)
                return false;
        }
        std::array<KeyCode, 4> mods{};
        const int n = modifierKeys(p, *stroke, mods);
        if (n < 0)
            return false;
        // The whole group of a key goes out between two checks, never split (with the
        // state locks before it, each no bigger than a fake event).
        const int events = 2 * (n + 1);
        if (d.eventsSinceCheck + events > EventsPerCheck && !focusStayed())
            return false;
        d.makeRoomFor(events + 2);
        d.lockState(stroke->group, stroke->lockedMods);
        for (int i = 0; i < n; ++i)
            d.press(mods[std::size_t(i)]);
        d.press(stroke->code);
        d.release(stroke->code);
        for (int i = n - 1; i >= 0; --i)
            d.release(mods[std::size_t(i)]);
    }
    // Every key went down and up again in the loop.
    spanGuard.askEnd();
    if (trap.sync() != 0)
        return false;
    return planned;
}

bool X11KeystrokeInjector::mayHaveTyped(std::uint32_t time) const
{
    return m_d->typed.contains(time);
}

} // namespace brindle::platform
