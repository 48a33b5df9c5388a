#include "waylandkeystrokeinjector.h"

#include "waylandkeymap.h"
#include "waylandnative_p.h"

#include "platform/log.h"
#include "platform/typedspans.h"
#include "platform/utf8.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <optional>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace brindle::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Modifier masks of our keymap: the real modifiers' fixed bits.
constexpr std::uint32_t ShiftMask = 1u << 0, ControlMask = 1u << 2, AltMask = 1u << 3;

constexpr std::uint32_t KeyReleased = WL_KEYBOARD_KEY_STATE_RELEASED;
constexpr std::uint32_t KeyPressed = WL_KEYBOARD_KEY_STATE_PRESSED;

// PACING. The compositor passes our keys on to the target as fast as we send them, and
// a target that reads slower falls behind by a queue in its socket; once that is full
// (some 200 kB, a few thousand characters) the compositor disconnects the target: foot
// was seen to be dropped this way, and to crash, halfway through a 16 kB file sent
// unpaced. We cannot see how far the target has read, so the rate is held below what a
// busy terminal takes, counting every event the target gets (keys and modifier
// changes), and every EventsPerCheck events a round trip makes sure the compositor has
// passed everything on. foot took a mebibyte exactly at 5 us an event (60,000 char/s)
// and was dropped unpaced (90,000 char/s); this is a quarter of that rate, about 24,000
// char/s. Measured in bench/wayland.py.
constexpr auto PerEvent = std::chrono::microseconds(20);

// KEYMAP CHANGES. The compositor hands a new keymap to the focused client as an event,
// ahead of any key we send after it, so a Wayland client reads those keys with it. An X
// client behind XWayland fetches the keymap from the X server lazily, as on X11. Keymap
// changes are made rare (one keymap grows to hold what the jobs need, up to several
// hundred characters) and each is followed by a round trip and this wait.
constexpr auto KeymapSettle = std::chrono::milliseconds(50);

// THE CLICK THAT BEGAN THE SEND. A click on our own bar makes the toolkit ask the
// compositor to activate the bar, through a token it first has to fetch: that request
// can arrive after the target was activated and found focused, and takes the focus
// back to the bar. Until the job's first key, the focus found in one of our own windows
// is that, and the target is activated again, at most this many times.
constexpr int ReclaimTries = 3;
constexpr auto ReclaimWait = std::chrono::milliseconds(1000);

// EMOJI INTO CHROMIUM. A paste is read by the window as it handles Ctrl+V, from our
// clipboard source, and inserted once the text has come; keys sent after it then wait
// this long so that they follow it.
constexpr auto PasteTimeout = std::chrono::milliseconds(1500);
constexpr auto SecondReadTimeout = std::chrono::milliseconds(500);

// How often a wait of ours (the pacing above included, which spans a whole call) lets the
// program run its user interface through the wait hook.
constexpr auto HookEvery = std::chrono::milliseconds(50);

struct Step final {
    KeyPlace place;
    std::uint32_t mods = 0;
};

} // namespace

struct WaylandKeystrokeInjector::Private final {
    Private(WaylandConnection::Native &native, std::string ownApp) : n(native), ownAppId(std::move(ownApp)) {}

    bool ready();
    bool upload(const WaylandKeymap &map);
    bool ensure(const std::vector<char32_t> &needed);
    bool focusHeld(WindowId window);
    bool holdFocus(WindowId window);
    bool waitUntil(Clock::time_point due);
    bool paste(const std::string &utf8, WindowId window);
    WindowId activeToplevel() const;
    bool fail(Cause cause, const std::string &text);
    Result failure();
    Result failure(Cause cause, const std::string &text)
    {
        fail(cause, text);
        return failure();
    }
    // The time of a key we send, on the clock compositors stamp real input with
    // (CLOCK_MONOTONIC, which steady_clock is here). The compositor hands it on to the
    // focused client as it stands, so it must read like the user's keys' times.
    static std::uint32_t now()
    {
        return std::uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }
    // The modifiers and the group the next keys are read with; true when it sent an event.
    bool setModifiers(std::uint32_t mods, std::uint32_t group = 0)
    {
        if (modsKnown && mods == modsSent && group == groupSent)
            return false;
        zwp_virtual_keyboard_v1_modifiers(keyboard, mods, 0, 0, group);
        modsSent = mods;
        groupSent = group;
        modsKnown = true;
        return true;
    }

    WaylandConnection::Native &n;
    const std::string ownAppId;
    zwp_virtual_keyboard_v1 *keyboard = nullptr;
    bool failed = false;
    WaylandKeymap keymap;
    unsigned keymapChanges = 0;     // uploads of `keymap`, the first included
    std::vector<char32_t> upcoming; // announced, not in the base, soonest first
    int depth = 0;
    WindowId target = 0;
    bool keysSent = false; // in the outermost job
    std::uint32_t modsSent = 0, groupSent = 0;
    // Whether the compositor's state is what we last sent. A new keymap gives the keyboard
    // a new state, whatever the compositor makes of it and passes on to the focused
    // client; so after one, the next key is always preceded by its modifiers and group.
    bool modsKnown = false;
    TypedSpans typed;
    // The program's wait hook; once it has said stop, or the keyboard was put back at
    // once, the job types no more.
    KeystrokeInjector::WaitHook waitHook;
    Clock::time_point hookCalled{};
    bool stopped = false;
    // Why the call under way cannot go on, as the last check that failed said.
    Result why;
    bool clipboardSaid = false;
};

// Pastes `utf8` into the focused window: our text on the clipboard, Ctrl+V on the key
// that has V on a PC keyboard (where browsers look for it), and the text read before the
// next key goes.
bool WaylandKeystrokeInjector::Private::paste(const std::string &utf8, WindowId window)
{
    if (!n.clipboard.put(n.seat, utf8))
        return fail(Cause::CannotType, n.clipboard.offered()
                                           ? "the clipboard could not be kept for an emoji's paste"
                                           : "an emoji cannot be typed into this window without the "
                                             "data-control protocol");
    if (!focusHeld(window))
        return false;
    const KeyPlace v = *keymap.find(U'v');
    setModifiers(ControlMask);
    const std::uint32_t time = now();
    keysSent = true;
    zwp_virtual_keyboard_v1_key(keyboard, time, v.code, KeyPressed);
    zwp_virtual_keyboard_v1_key(keyboard, time, v.code, KeyReleased);
    setModifiers(0);
    n.flush();
    if (n.clipboard.waitTaken(1, Clock::now() + PasteTimeout) < 1)
        return fail(Cause::CannotType, "the window did not take an emoji's paste");
    // Chromium reads the text twice for one paste, the second time up to some 70 ms
    // later; the clipboard must still hold it then (see ClipboardHandover::HoldAfterRead).
    n.clipboard.waitTaken(2, Clock::now() + SecondReadTimeout);
    if (stopped)
        return fail(Cause::Stopped, "asked to stop");
    return !n.broken || fail(Cause::ConnectionLost, "the connection to the compositor broke");
}

// Notes why the call cannot go on; false, for the caller to return.
bool WaylandKeystrokeInjector::Private::fail(Cause cause, const std::string &text)
{
    why = Result::failure(cause, text);
    return false;
}

// The failure of the call under way, logged, and a clean slate for the next.
Result WaylandKeystrokeInjector::Private::failure()
{
    if (why.ok())
        fail(Cause::Other, "the keys could not be typed");
    const bool asked = why.cause() == Cause::Stopped;
    log(LogArea::Wayland, asked ? LogLevel::Debug : LogLevel::Warning, "typing stopped: " + why.text());
    return std::exchange(why, Result());
}

// Sleeps until `due`, giving the program its turn at least every HookEvery; false when it
// asks to stop.
bool WaylandKeystrokeInjector::Private::waitUntil(Clock::time_point due)
{
    for (;;) {
        const auto now = Clock::now();
        if (stopped)
            return false;
        if (waitHook && now - hookCalled >= HookEvery) {
            hookCalled = now;
            if (!waitHook())
                stopped = true;
            continue;
        }
        if (now >= due)
            return true;
        std::this_thread::sleep_until(std::min(due, now + HookEvery));
    }
}

bool WaylandKeystrokeInjector::Private::upload(const WaylandKeymap &map)
{
    // Checked here: a keymap the compositor cannot compile would cost us the keyboard.
    xkb_context *context = xkb_context_new(
        xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context)
        return false;
    xkb_keymap *compiled = xkb_keymap_new_from_string(context, map.text().c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                      XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_keymap_unref(compiled);
    xkb_context_unref(context);
    if (!compiled)
        return fail(Cause::CannotType, "a keymap for the characters could not be compiled");

    const int fd = memfd_create("brindledeck-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return fail(Cause::Other, "no memory file for the keymap");
    const std::string &text = map.text();
    const std::size_t size = text.size() + 1; // the terminating NUL is part of it
    std::size_t written = 0;
    while (written < size) {
        const ssize_t w = write(fd, text.c_str() + written, size - written);
        if (w <= 0) {
            close(fd);
            return fail(Cause::Other, "the keymap could not be written");
        }
        written += std::size_t(w);
    }
    // No modifier of ours held across the change: a client would carry it into the new
    // keymap's state, where a character's key then reads as a shortcut.
    if (keyboard && modsKnown)
        setModifiers(0);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(size));
    close(fd); // the request carries a copy
    keymap = map;
    ++keymapChanges;
    modsKnown = false;
    // The compositor has the keymap, and has handed it to the focused client, once it
    // answers.
    if (!n.roundtrip())
        return fail(Cause::ConnectionLost, "the connection to the compositor broke");
    waitUntil(Clock::now() + KeymapSettle); // the keymap is in use however this wait ends
    return true;
}

bool WaylandKeystrokeInjector::Private::ready()
{
    if (keyboard)
        return !n.broken || fail(Cause::ConnectionLost, "the connection to the compositor broke");
    if (failed || !n.seat || !n.keyboardManager)
        return fail(Cause::Other, "the compositor offers no virtual keyboard");
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(n.keyboardManager, n.seat);
    if (!keyboard || !upload(keymap)) {
        failed = true;
        return fail(Cause::Other, "the virtual keyboard could not be set up");
    }
    return true;
}

// Gives every character of `needed` (none of the base, at most capacity()) a key: one
// keymap change that also takes what is announced to come, and keeps what earlier jobs
// used as far as there is room, so that the next job likely needs no change at all.
bool WaylandKeystrokeInjector::Private::ensure(const std::vector<char32_t> &needed)
{
    if (std::all_of(needed.begin(), needed.end(), [&](char32_t c) { return keymap.find(c).has_value(); }))
        return true;
    std::vector<char32_t> extras;
    std::unordered_set<char32_t> seen;
    const std::size_t room = WaylandKeymap::capacity();
    const std::vector<char32_t> *lists[] = {&needed, &upcoming, &keymap.extras()};
    for (const std::vector<char32_t> *list : lists)
        for (char32_t c : *list)
            if (extras.size() < room && seen.insert(c).second)
                extras.push_back(c);
    const std::optional<WaylandKeymap> map = WaylandKeymap::withExtras(extras);
    if (!map)
        return fail(Cause::CannotType, "no keysym stands for a character");
    return upload(*map);
}

WindowId WaylandKeystrokeInjector::Private::activeToplevel() const
{
    for (const auto &[id, t] : n.toplevels)
        if (t->activated)
            return id;
    return 0;
}

bool WaylandKeystrokeInjector::Private::focusHeld(WindowId window)
{
    if (!n.roundtrip())
        return fail(Cause::ConnectionLost, "the connection to the compositor broke");
    if (window == 0)
        return true;
    const WaylandToplevel *t = n.toplevel(window);
    if (!t)
        return fail(Cause::WindowGone, "the window the keys are meant for closed");
    return t->activated || fail(Cause::FocusLost, "the window the keys are meant for is not active");
}

// The focus check before a batch of keys. See THE CLICK THAT BEGAN THE SEND.
bool WaylandKeystrokeInjector::Private::holdFocus(WindowId window)
{
    for (int tries = 0;; ++tries) {
        if (focusHeld(window)) {
            why = Result(); // a loss that the reclaim below has mended
            return true;
        }
        if (keysSent || window == 0 || ownAppId.empty() || tries == ReclaimTries || !n.seat)
            return false;
        const WaylandToplevel *active = n.toplevel(activeToplevel());
        WaylandToplevel *wanted = n.toplevel(window);
        if (!active || active->appId != ownAppId || !wanted)
            return false;
        zwlr_foreign_toplevel_handle_v1_activate(wanted->handle, n.seat);
        n.flush();
        bool gone = false;
        const bool settled = n.waitUntil(Clock::now() + ReclaimWait, [&] {
            const WaylandToplevel *t = n.toplevel(window);
            gone = !t;
            return gone || t->activated || stopped;
        });
        if (stopped)
            return fail(Cause::Stopped, "asked to stop while the focus was taken back");
        if (gone)
            return fail(Cause::WindowGone, "the window the keys are meant for closed");
        if (!settled)
            return fail(Cause::FocusLost, "the window the keys are meant for did not take the focus back");
    }
}

WaylandKeystrokeInjector::WaylandKeystrokeInjector(WaylandConnection &connection, std::string ownAppId)
    : m_d(std::make_unique<Private>(connection.native(), std::move(ownAppId)))
{
    m_d->ready();
}

WaylandKeystrokeInjector::~WaylandKeystrokeInjector()
{
    Private &d = *m_d;
    if (d.keyboard) {
        d.setModifiers(0);
        zwp_virtual_keyboard_v1_destroy(d.keyboard);
        d.n.flush();
    }
}

void WaylandKeystrokeInjector::beginJob()
{
    ++m_d->depth;
}

void WaylandKeystrokeInjector::endJob()
{
    if (m_d->depth == 0)
        return;
    if (--m_d->depth == 0) {
        m_d->n.clipboard.restore();
        m_d->upcoming.clear();
        m_d->target = 0;
        m_d->keysSent = false;
        m_d->stopped = false;
    }
}

void WaylandKeystrokeInjector::setWaitHook(WaitHook hook)
{
    m_d->waitHook = std::move(hook);
}

// The compositor drops our keyboard with us, and so everything it holds; while we live,
// no key of ours stays down past a call, and only the modifiers can be held.
void WaylandKeystrokeInjector::restoreKeyboardNow()
{
    Private &d = *m_d;
    if (d.keyboard) {
        d.setModifiers(0);
        d.n.flush();
    }
    d.n.clipboard.restore();
    d.stopped = true;
}

void WaylandKeystrokeInjector::setTargetWindow(WindowId window)
{
    m_d->target = window;
}

void WaylandKeystrokeInjector::expectCharacters(const std::u32string &characters)
{
    Private &d = *m_d;
    if (d.depth == 0 || !d.ready())
        return;
    d.upcoming.clear();
    std::unordered_set<char32_t> seen;
    for (char32_t c : characters)
        if (!WaylandKeymap::inBase(c) && c >= 0x20 && seen.insert(c).second)
            d.upcoming.push_back(c);
    // One change now for what fits, rather than one per line later.
    std::vector<char32_t> now(d.upcoming.begin(),
                              d.upcoming.begin() +
                                  std::ptrdiff_t(std::min(d.upcoming.size(), WaylandKeymap::capacity())));
    d.ensure(now);
}

Result WaylandKeystrokeInjector::typeActions(const KeyActions &actions)
{
    InjectionJob job(*this); // a call outside a job is a job of its own
    Private &d = *m_d;
    d.why = Result();
    if (d.stopped)
        return d.failure(Cause::Stopped, "asked to stop");
    if (!d.ready())
        return d.failure();

    // Whatever happens below, no modifier stays held.
    struct ReleaseGuard {
        Private &d;
        ~ReleaseGuard()
        {
            d.setModifiers(0);
            d.n.flush();
        }
    } releaseGuard{d};

    // The plan: a character (0 for a named key) and the modifiers the action asks for.
    struct Planned {
        char32_t character = 0;
        NamedKey key = NamedKey::Enter;
        std::uint32_t mods = 0;
        std::string paste; // UTF-8 to paste, in place of a key
    };
    std::vector<Planned> plan;
    plan.reserve(actions.size());
    bool planned = true;
    for (const KeyAction &a : actions) {
        Planned p;
        p.mods = ((a.modifiers & ShiftModifier) ? ShiftMask : 0) |
                 ((a.modifiers & ControlModifier) ? ControlMask : 0) |
                 ((a.modifiers & AltModifier) ? AltMask : 0);
        if (a.type == KeyAction::Type::Named) {
            p.key = a.key;
        } else if (typableCharacter(a.character)) {
            p.character = a.character;
        } else {
            planned = false; // what comes before it is typed
            break;
        }
        plan.push_back(p);
    }

    // The keys are meant for the target, or else for the window that has the focus now;
    // one round trip tells either.
    if (d.target) {
        if (!d.holdFocus(d.target))
            return d.failure();
    } else if (!d.n.roundtrip()) {
        return d.failure(Cause::ConnectionLost, "the connection to the compositor broke");
    }
    const WindowId window = d.target ? d.target : d.activeToplevel();

    // What a key cannot carry into the window is pasted, a sequence at a time.
    const WaylandToplevel *into = d.n.toplevel(window);
    if (into && ClipboardHandover::cutsKeyCharacters(into->appId) &&
        std::any_of(plan.begin(), plan.end(), [](const Planned &p) {
            return p.mods == 0 && ClipboardHandover::beyondKeys(p.character);
        })) {
        if (!d.clipboardSaid) {
            d.clipboardSaid = true;
            log(LogArea::Wayland, LogLevel::Notice,
                d.n.clipboard.offered()
                    ? "Emoji go into " + into->appId +
                          " by pasting, through the clipboard, which is put back after each send"
                    : "Emoji cannot be typed into " + into->appId +
                          ", which takes a key's character as one UTF-16 unit: they could be pasted "
                          "were the data-control protocol offered, which the compositor does not");
        }
        std::vector<Planned> merged;
        merged.reserve(plan.size());
        for (std::size_t i = 0; i < plan.size();) {
            if (plan[i].mods != 0 || !ClipboardHandover::beyondKeys(plan[i].character)) {
                merged.push_back(std::move(plan[i++]));
                continue;
            }
            Planned p;
            for (; i < plan.size() && plan[i].mods == 0 &&
                   (ClipboardHandover::beyondKeys(plan[i].character) ||
                    ClipboardHandover::joinsSequence(plan[i].character));
                 ++i)
                AppendUtf8(p.paste, plan[i].character);
            merged.push_back(std::move(p));
        }
        plan = std::move(merged);
    }

    // From before our first key to after our last, on every path.
    struct SpanGuard {
        Private &d;
        std::uint32_t begun = Private::now();
        ~SpanGuard() { d.typed.add(begun, Private::now()); }
    } spanGuard{d};

    int eventsSinceCheck = 0;
    auto batchStart = Clock::now();
    std::size_t pos = 0;
    const unsigned checkedChanges = d.keymapChanges;
    const std::size_t room = WaylandKeymap::capacity();
    while (pos < plan.size()) {
        // The longest run whose characters fit into one keymap.
        std::vector<char32_t> needed;
        std::unordered_set<char32_t> seen;
        std::size_t end = pos;
        for (; end < plan.size(); ++end) {
            const char32_t c = plan[end].character;
            if (c == 0 || WaylandKeymap::inBase(c) || seen.count(c))
                continue;
            if (needed.size() == room)
                break;
            seen.insert(c);
            needed.push_back(c);
        }
        if (!d.ensure(needed))
            return d.failure();
        if (d.stopped)
            return d.failure(Cause::Stopped, "asked to stop while the keymap settled");
        // The focus found above holds until we send something or change the keymap.
        if ((pos != 0 || d.keymapChanges != checkedChanges) && !d.holdFocus(window))
            return d.failure();
        eventsSinceCheck = 0;

        for (; pos < end; ++pos) {
            const Planned &p = plan[pos];
            if (!p.paste.empty()) {
                if (!d.paste(p.paste, window))
                    return d.failure();
                batchStart = Clock::now();
                eventsSinceCheck = 0;
                continue;
            }
            std::optional<KeyPlace> place = p.character ? d.keymap.find(p.character)
                                                        : std::optional<KeyPlace>(WaylandKeymap::find(p.key));
            if (!place || place->code == 0)
                return d.failure(Cause::CannotType, "no key for a character");
            if (eventsSinceCheck + 3 > EventsPerCheck) {
                // Held to the pace a slow client takes, and still in the right window.
                const auto due = batchStart + PerEvent * eventsSinceCheck;
                if (!d.focusHeld(window))
                    return d.failure();
                if (!d.waitUntil(due))
                    return d.failure(Cause::Stopped, "asked to stop");
                batchStart = Clock::now();
                eventsSinceCheck = 0;
            }
            if (d.setModifiers(p.mods | (place->shifted ? ShiftMask : 0), place->group))
                ++eventsSinceCheck;
            const std::uint32_t time = d.now();
            d.keysSent = true;
            zwp_virtual_keyboard_v1_key(d.keyboard, time, place->code, KeyPressed);
            zwp_virtual_keyboard_v1_key(d.keyboard, time, place->code, KeyReleased);
            eventsSinceCheck += 2;
        }
    }
    d.setModifiers(0);
    // Everything taken by the compositor, in order, before we return.
    if (!d.n.roundtrip())
        return d.failure(Cause::ConnectionLost, "the connection to the compositor broke");
    if (!planned)
        return d.failure(Cause::CannotType, "not a character that can be typed");
    return {};
}

bool WaylandKeystrokeInjector::mayHaveTyped(std::uint32_t time) const
{
    return m_d->typed.contains(time);
}

} // namespace brindle::platform
