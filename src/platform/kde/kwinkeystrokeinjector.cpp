#include "kwinkeystrokeinjector.h"

#include "extralayout.h"
#include "keyboardguard.h"
#include "kwinnative_p.h"
#include "layoutcharacters.h"
#include "sessionbus.h"

#include "platform/log.h"
#include "platform/typedspans.h"
#include "platform/utf8.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

namespace brindle::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t Active = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;

constexpr const char *LayoutsService = "org.kde.keyboard";
constexpr const char *LayoutsPath = "/Layouts";
constexpr const char *LayoutsInterface = "org.kde.KeyboardLayouts";

// PACING. KWin passes our keys on to the target as fast as we send them; a target that
// reads slower falls behind by a queue in its socket, and KWin drops a client whose queue
// is full. As on wlroots, the rate is held below what a busy client takes, counting every
// key event, and every EventsPerCheck events a round trip makes sure KWin has handled
// everything. Slower than on wlroots: KWin itself passes on no more than about 27,000
// char/s, and at that rate a Qt window once went without the last sixth of a 256 KiB
// text, so a pace near it has too little room. Measured in bench/kwin.py.
constexpr auto PerEvent = std::chrono::microseconds(100);

// A keymap change reaches a Wayland client ahead of the keys after it, in order; an X
// client behind XWayland fetches it lazily, as on X11. Changes are rare (one per job that
// needs characters the layout lacks) and each is followed by this wait.
constexpr auto KeymapSettle = std::chrono::milliseconds(50);
// How long KWin may take to read its new layouts and hand out the keymap.
constexpr auto KeymapTimeout = std::chrono::milliseconds(3000);
// KWin 6 tells the focused window of a layout switch before our next key reaches it, yet
// Firefox was seen to read that key now and then in the layout before the switch (a
// Cyrillic letter came as the digit on its key, a word came twice or not at all); keys sent
// once it has had a moment for the switch arrive as sent.
constexpr auto LayoutSettle = std::chrono::milliseconds(5);

struct ContextDeleter {
    void operator()(xkb_context *c) const { xkb_context_unref(c); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap *k) const { xkb_keymap_unref(k); }
};

// EMOJI INTO CHROMIUM (see ClipboardHandover): a paste is read once at once and once
// more, up to some 70 ms later, as Chromium inserts it.
constexpr auto PasteTimeout = std::chrono::milliseconds(1500);
constexpr auto SecondReadTimeout = std::chrono::milliseconds(500);

enum class Group : std::uint8_t { Any, User, Extra };

struct Step final {
    std::uint32_t code = 0;
    std::vector<std::uint32_t> modifiers;
    Group group = Group::Any;
};

} // namespace

struct KWinKeystrokeInjector::Private final {
    explicit Private(KWinConnection &connection)
        : connection(connection)
        , n(connection.native())
        , journal(connection.compositorConfigHome())
        , guard(connection.compositorConfigHome())
    {
    }

    bool ready();
    const LayoutCharacters *userCharacters();
    std::optional<std::string> compile(const std::string &layouts, const std::string &variants) const;
    bool install(const std::vector<char32_t> &characters);
    bool ensure(const std::vector<char32_t> &needed);
    void uninstall(bool wait);
    bool selectGroup(Group group);
    bool focusHeld(WindowId window);
    // As focusHeld, on what the last round trip brought.
    bool focusFound(WindowId window);
    bool paste(const std::string &utf8, const LayoutCharacters &own, WindowId window);
    // Notes why the call cannot go on (most of what fails here is setting up our layout
    // for characters the user's lacks); false, for the caller to return.
    bool fail(const std::string &text, Cause cause = Cause::CannotType)
    {
        if (text != lastFailure)
            log(LogArea::KWin, LogLevel::Warning, text);
        lastFailure = text;
        why = Result::failure(cause, text);
        return false;
    }
    // The failure of the call under way, and a clean slate for the next.
    Result failure()
    {
        if (why.ok())
            why = Result::failure(Cause::Other, "the keys could not be typed");
        return std::exchange(why, Result());
    }
    // The times a client sees on our keys. KWin 5.27 stamps fake input with the wall
    // clock's milliseconds (cut to 32 bits: 1,946,333,321 on a machine up for two hours),
    // not with the monotonic clock of the user's own keys; both are kept, so that a KWin
    // that stamps either way is understood.
    struct Stamps {
        std::uint32_t wall, monotonic;
    };
    static Stamps now()
    {
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        return {std::uint32_t(
                    duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count()),
                std::uint32_t(duration_cast<milliseconds>(Clock::now().time_since_epoch()).count())};
    }
    void key(std::uint32_t code, bool down)
    {
        org_kde_kwin_fake_input_keyboard_key(n.fakeInput, code, down ? 1 : 0);
    }

    KWinConnection &connection;
    KWinConnection::Native &n;
    KeyboardJournal journal;
    KeyboardGuard guard;
    std::unique_ptr<SessionBus> bus;
    bool authenticated = false;

    std::optional<LayoutCharacters> characters;
    unsigned charactersSerial = 0;
    std::uint32_t userLayout = 0; // in use when the job began

    // Our layout, while KWin has it: what it holds, its index, how KWin's settings list
    // the layouts with it.
    std::optional<ExtraLayout> extra;
    bool installed = false;
    std::uint32_t extraIndex = 0;
    std::string installedLayouts, installedVariants, originalKeymap;
    Group selected = Group::User;

    std::vector<char32_t> upcoming; // announced, not the layout's, soonest first
    int depth = 0;
    WindowId target = 0;
    std::vector<std::uint32_t> held; // modifier keys we hold
    TypedSpans typedWall, typedMonotonic;
    std::string lastFailure;
    Result why;
    bool clipboardSaid = false;
};

// Pastes `utf8` into the focused window: our text on the clipboard, then Ctrl+V in the
// user's layout (on the key that types v, or where a PC keyboard has V when the layout
// has none: Chromium then looks at the key's code).
bool KWinKeystrokeInjector::Private::paste(const std::string &utf8, const LayoutCharacters &own,
                                           WindowId window)
{
    for (std::uint32_t code : held)
        key(code, false);
    held.clear();
    if (!selectGroup(Group::User))
        return false;
    if (!n.clipboard.put(n.seat, utf8))
        return fail(n.clipboard.offered() ? "the clipboard could not be kept for an emoji's paste"
                                          : "an emoji cannot be typed into this window: KWin offers no "
                                            "data-control protocol");
    if (!focusHeld(window))
        return false;
    const std::optional<LayoutPlace> v = own.find(U'v');
    const std::uint32_t code = v && v->modifiers.empty() ? v->code : 47; // KEY_V
    key(own.controlKey(), true);
    key(code, true);
    key(code, false);
    key(own.controlKey(), false);
    n.flush();
    if (n.clipboard.waitTaken(1, Clock::now() + PasteTimeout) < 1)
        return fail("the window did not take an emoji's paste");
    n.clipboard.waitTaken(2, Clock::now() + SecondReadTimeout);
    return !n.broken || (why = Result::failure(Cause::ConnectionLost, "the connection to KWin broke"), false);
}

bool KWinKeystrokeInjector::Private::ready()
{
    if (n.broken || !n.fakeInput)
        return false;
    if (!authenticated) {
        // KWin drops fake input from a client that has not said who it is.
        org_kde_kwin_fake_input_authenticate(n.fakeInput, "Brindle Deck",
                                             "types the text of your macros into the chat window you chose");
        authenticated = true;
    }
    return true;
}

const LayoutCharacters *KWinKeystrokeInjector::Private::userCharacters()
{
    if (!characters || charactersSerial != n.keymapSerial) {
        characters = LayoutCharacters::fromKeymap(n.keymap, userLayout);
        charactersSerial = n.keymapSerial;
    }
    return characters ? &*characters : nullptr;
}

// The keymap KWin makes of these layouts, as it hands it out; nothing when xkb cannot
// make one.
std::optional<std::string> KWinKeystrokeInjector::Private::compile(const std::string &layouts,
                                                                   const std::string &variants) const
{
    const LayoutSettings settings = ReadLayoutSettings(ReadFile(journal.kxkbrcPath()).value_or(""));
    // As KWin reads them: its defaults, then its environment's for what is left empty.
    const std::string model = settings.model.empty() ? "pc104" : settings.model;
    const std::string rules = connection.compositorVariable("XKB_DEFAULT_RULES").value_or("");
    const std::optional<std::string> options = settings.resetOptions
                                                   ? std::optional(settings.options)
                                                   : connection.compositorVariable("XKB_DEFAULT_OPTIONS");
    xkb_rule_names names{};
    names.rules = rules.empty() ? nullptr : rules.c_str();
    names.model = model.c_str();
    names.layout = layouts.c_str();
    names.variant = variants.c_str();
    names.options = options ? options->c_str() : nullptr;
    std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context)
        return std::nullopt;
    xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return std::nullopt;
    char *text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return std::nullopt;
    std::string out(text);
    std::free(text);
    return out;
}

// Gives KWin our layout holding `characters`: added to its settings the first time in a
// job, changed in place after that.
bool KWinKeystrokeInjector::Private::install(const std::vector<char32_t> &characters)
{
    std::optional<ExtraLayout> layout = ExtraLayout::withCharacters(characters);
    if (!layout)
        return fail("a character to type has no keyboard symbol: it cannot be typed");
    if (!bus)
        bus = SessionBus::open();
    if (!bus)
        return fail("characters your keyboard layout lacks need the D-Bus session bus, which is not there");
    const std::string name = LayoutNameFor(journal.symbolsPath());
    if (name.empty())
        return fail("characters your keyboard layout lacks cannot be typed: xkb cannot name the file " +
                    journal.symbolsPath());

    // Nothing that would outlive us unless a guard runs to put it back.
    if (!guard.runs())
        return fail("no process runs to put your keyboard layouts back should Brindle Deck die; "
                    "characters your layout lacks are not typed");
    if (!installed) {
        const std::optional<std::string> kxkbrc = ReadFile(journal.kxkbrcPath());
        const LayoutSettings settings = ReadLayoutSettings(kxkbrc.value_or(""));
        std::string layouts = settings.layouts, variants = settings.variants;
        if (layouts.empty()) {
            // KWin uses its environment's layout then, or xkb's default.
            layouts = connection.compositorVariable("XKB_DEFAULT_LAYOUT").value_or("us");
            variants = connection.compositorVariable("XKB_DEFAULT_VARIANT").value_or("");
        }
        // Only what we can put back exactly is changed: KWin's keymap must be the one its
        // settings make.
        const std::optional<std::string> now = compile(layouts, variants);
        if (!now || *now != n.keymap)
            return fail("characters your keyboard layout lacks cannot be typed: KWin's keymap is not the one "
                        "its settings in " +
                        journal.kxkbrcPath() + " describe, so they are left alone");
        if (!journal.record(kxkbrc.value_or(""), kxkbrc.has_value(), userLayout))
            return fail("cannot keep a record of your keyboard layouts in " + journal.kxkbrcPath() +
                        "'s folder; characters your layout lacks are not typed");
        originalKeymap = *now;
        const std::string changed = WithLayoutAdded(kxkbrc.value_or(""), name, layouts, variants);
        const LayoutSettings added = ReadLayoutSettings(changed);
        installedLayouts = added.layouts;
        installedVariants = added.variants;
        if (!WriteFileAtomically(journal.symbolsPath(), layout->symbols(), false) ||
            !WriteFileAtomically(journal.kxkbrcPath(), changed, true)) {
            journal.restore(nullptr);
            return fail("cannot write " + journal.kxkbrcPath() +
                        "; characters your layout lacks are not typed");
        }
        installed = true;
        selected = Group::User;
    } else if (!WriteFileAtomically(journal.symbolsPath(), layout->symbols(), false)) {
        return fail("cannot write " + journal.symbolsPath());
    }

    const std::optional<std::string> expected = compile(installedLayouts, installedVariants);
    if (!expected) {
        uninstall(true);
        return fail("xkb cannot read the layout for the characters your layout lacks");
    }
    const unsigned before = n.keymapSerial;
    bus->emitSignal(LayoutsPath, "org.kde.keyboard", "reloadConfig");
    const bool taken = n.waitUntil(Clock::now() + KeymapTimeout,
                                   [&] { return n.keymapSerial != before && n.keymap == *expected; });
    if (!taken) {
        uninstall(true);
        return fail("KWin did not take the layout for the characters your layout lacks");
    }
    // Ours is the last of KWin's layouts.
    const std::optional<LayoutCharacters> withOurs = LayoutCharacters::fromKeymap(n.keymap, 0);
    if (!withOurs || withOurs->layoutCount() < 2) {
        uninstall(true);
        return fail("KWin's keymap has no layout for the characters your layout lacks");
    }
    extraIndex = withOurs->layoutCount() - 1;
    extra = std::move(layout);
    // KWin keeps the layout in use by its number, which ours, last, leaves as it was.
    selected = Group::Any;
    std::this_thread::sleep_for(KeymapSettle);
    return true;
}

void KWinKeystrokeInjector::Private::uninstall(bool wait)
{
    if (!installed)
        return;
    installed = false;
    extra.reset();
    n.roundtrip(); // our keys handled before the layout goes
    const unsigned before = n.keymapSerial;
    if (!journal.restore(bus.get())) {
        log(LogArea::KWin, LogLevel::Warning,
            "your keyboard layouts could not be put back in " + journal.kxkbrcPath());
        return;
    }
    if (wait)
        n.waitUntil(Clock::now() + KeymapTimeout,
                    [&] { return n.keymapSerial != before && n.keymap == originalKeymap; });
    selected = Group::User;
}

bool KWinKeystrokeInjector::Private::ensure(const std::vector<char32_t> &needed)
{
    if (needed.empty())
        return true;
    if (installed && extra &&
        std::all_of(needed.begin(), needed.end(), [&](char32_t c) { return extra->find(c).has_value(); }))
        return true;
    std::vector<char32_t> chars;
    std::unordered_set<char32_t> seen;
    const std::size_t room = ExtraLayout::capacity();
    static const std::vector<char32_t> none;
    const std::vector<char32_t> *lists[] = {&needed, &upcoming, extra ? &extra->characters() : &none};
    for (const std::vector<char32_t> *list : lists)
        for (char32_t c : *list)
            if (chars.size() < room && seen.insert(c).second)
                chars.push_back(c);
    return install(chars);
}

bool KWinKeystrokeInjector::Private::selectGroup(Group group)
{
    if (group == Group::Any || group == selected)
        return true;
    // Our keys so far are read with the layout they were sent for.
    if (!n.roundtrip() || !bus)
        return false;
    const std::uint32_t index = group == Group::Extra ? extraIndex : userLayout;
    const std::optional<std::uint32_t> done =
        bus->callForNumber(LayoutsService, LayoutsPath, LayoutsInterface, "setLayout", index);
    if (!done || *done == 0)
        return fail("KWin did not switch to the keyboard layout with the characters your layout lacks",
                    Cause::Other);
    selected = group;
    std::this_thread::sleep_for(LayoutSettle);
    return true;
}

bool KWinKeystrokeInjector::Private::focusHeld(WindowId window)
{
    if (!n.roundtrip()) {
        why = Result::failure(Cause::ConnectionLost, "the connection to KWin broke");
        return false;
    }
    return focusFound(window);
}

bool KWinKeystrokeInjector::Private::focusFound(WindowId window)
{
    if (window == 0)
        return true;
    const KWinWindow *w = n.window(window);
    if (!w) {
        why = Result::failure(Cause::WindowGone, "the window the keys are meant for closed");
        return false;
    }
    if (!(w->state & Active)) {
        why = Result::failure(Cause::FocusLost, "the window the keys are meant for is not active");
        return false;
    }
    return true;
}

KWinKeystrokeInjector::KWinKeystrokeInjector(KWinConnection &connection)
    : m_d(std::make_unique<Private>(connection))
{
    Private &d = *m_d;
    // A run that died with its guard left KWin our layout.
    if (d.journal.pending()) {
        d.bus = SessionBus::open();
        if (d.journal.restore(d.bus.get()))
            log(LogArea::KWin, LogLevel::Warning,
                "put back the keyboard layouts a previous run left changed in " + d.journal.kxkbrcPath());
    }
    if (!d.guard.runs())
        log(LogArea::KWin, LogLevel::Warning,
            "cannot start the process that puts your keyboard layouts back should Brindle "
            "Deck die; characters your layout lacks are not typed until it runs");
    d.ready();
}

KWinKeystrokeInjector::~KWinKeystrokeInjector()
{
    Private &d = *m_d;
    d.uninstall(false);
    if (d.n.fakeInput)
        d.n.flush();
}

bool KWinKeystrokeInjector::keepGuarded()
{
    return m_d->guard.runs();
}

int KWinKeystrokeInjector::guardDescriptor() const
{
    return m_d->guard.descriptor();
}

std::optional<int> KWinKeystrokeInjector::runGuard(int argc, char **argv)
{
    return RunKeyboardGuard(argc, argv);
}

void KWinKeystrokeInjector::beginJob()
{
    Private &d = *m_d;
    if (d.depth++ == 0) {
        if (!d.bus)
            d.bus = SessionBus::open();
        // KWin offers the layouts' service only while it has more than one.
        d.userLayout = 0;
        if (d.bus && d.bus->hasOwner(LayoutsService))
            d.userLayout =
                d.bus->callForNumber(LayoutsService, LayoutsPath, LayoutsInterface, "getLayout").value_or(0);
        d.selected = Group::User;
    }
}

void KWinKeystrokeInjector::endJob()
{
    Private &d = *m_d;
    if (d.depth == 0)
        return;
    if (--d.depth == 0) {
        d.n.clipboard.restore();
        d.uninstall(true);
        d.upcoming.clear();
        d.target = 0;
    }
}

void KWinKeystrokeInjector::setTargetWindow(WindowId window)
{
    m_d->target = window;
}

void KWinKeystrokeInjector::expectCharacters(const std::u32string &characters)
{
    Private &d = *m_d;
    if (d.depth == 0 || !d.ready())
        return;
    const LayoutCharacters *own = d.userCharacters();
    d.upcoming.clear();
    std::unordered_set<char32_t> seen;
    for (char32_t c : characters)
        if (typableCharacter(c) && (!own || !own->find(c)) && seen.insert(c).second)
            d.upcoming.push_back(c);
}

Result KWinKeystrokeInjector::typeActions(const KeyActions &actions)
{
    InjectionJob job(*this); // a call outside a job is a job of its own
    Private &d = *m_d;
    d.why = Result();
    if (d.n.broken)
        return Result::failure(Cause::ConnectionLost, "the connection to KWin broke");
    if (!d.ready())
        return d.failure();
    if (!d.n.roundtrip())
        return Result::failure(Cause::ConnectionLost, "the connection to KWin broke");
    const LayoutCharacters *own = d.userCharacters();
    if (!own) {
        d.fail("KWin's keymap cannot be read", Cause::Other);
        return d.failure();
    }

    // Whatever happens below, no modifier stays held and the user's layout is back.
    struct ReleaseGuard {
        Private &d;
        ~ReleaseGuard()
        {
            for (std::uint32_t code : d.held)
                d.key(code, false);
            d.held.clear();
            d.selectGroup(Group::User);
            d.n.flush();
        }
    } releaseGuard{d};

    // The plan: a key, the modifier keys to hold, and the layout it is read with; a
    // character of ours waits for our layout (code 0 until then).
    struct Planned {
        Step step;
        char32_t extra = 0;
        std::string paste; // UTF-8 to paste, in place of a key
    };
    std::vector<Planned> plan;
    plan.reserve(actions.size());
    bool planned = true;
    for (const KeyAction &a : actions) {
        Planned p;
        if (a.modifiers & ShiftModifier)
            p.step.modifiers.push_back(own->shiftKey());
        if (a.modifiers & ControlModifier)
            p.step.modifiers.push_back(own->controlKey());
        if (a.modifiers & AltModifier)
            p.step.modifiers.push_back(own->altKey());
        if (a.type == KeyAction::Type::Named) {
            p.step.code = LayoutCharacters::code(a.key);
        } else if (!typableCharacter(a.character)) {
            planned = false; // what comes before it is typed
            break;
        } else if (std::optional<LayoutPlace> place = own->find(a.character)) {
            p.step.code = place->code;
            p.step.group = Group::User;
            for (std::uint32_t m : place->modifiers)
                if (std::find(p.step.modifiers.begin(), p.step.modifiers.end(), m) == p.step.modifiers.end())
                    p.step.modifiers.push_back(m);
        } else {
            p.extra = a.character;
            p.step.group = Group::Extra;
        }
        if (std::find(p.step.modifiers.begin(), p.step.modifiers.end(), 0u) != p.step.modifiers.end())
            return Result::failure(Cause::CannotType, "the layout has no key for a modifier asked for");
        plan.push_back(std::move(p));
    }

    // The keys are meant for the target, or else for the window that has the focus now,
    // as the round trip above told.
    const WindowId window = d.target ? d.target : d.n.activeWindow();
    if (d.target && !d.focusFound(window))
        return d.failure();

    // What a key cannot carry into the window is pasted, a sequence at a time.
    const KWinWindow *into = d.n.window(window);
    auto beyond = [&](const Planned &p) {
        return p.step.modifiers.empty() && p.extra && ClipboardHandover::beyondKeys(p.extra);
    };
    if (into && ClipboardHandover::cutsKeyCharacters(into->appId) &&
        std::any_of(plan.begin(), plan.end(), beyond)) {
        if (!d.clipboardSaid) {
            d.clipboardSaid = true;
            log(LogArea::KWin, LogLevel::Notice,
                d.n.clipboard.offered()
                    ? "Emoji go into " + into->appId +
                          " by pasting, through the clipboard, which is put back after each send"
                    : "Emoji cannot be typed into " + into->appId +
                          ", which takes a key's character as one UTF-16 unit: they could be pasted "
                          "were the data-control protocol offered, which KWin does not");
        }
        std::vector<Planned> merged;
        merged.reserve(plan.size());
        for (std::size_t i = 0; i < plan.size();) {
            if (!beyond(plan[i])) {
                merged.push_back(std::move(plan[i++]));
                continue;
            }
            Planned p;
            for (; i < plan.size() && plan[i].step.modifiers.empty() && plan[i].extra &&
                   (ClipboardHandover::beyondKeys(plan[i].extra) ||
                    ClipboardHandover::joinsSequence(plan[i].extra));
                 ++i)
                AppendUtf8(p.paste, plan[i].extra);
            merged.push_back(std::move(p));
        }
        plan = std::move(merged);
    }

    struct SpanGuard {
        Private &d;
        Private::Stamps begun = Private::now();
        ~SpanGuard()
        {
            const Private::Stamps ended = Private::now();
            d.typedWall.add(begun.wall, ended.wall);
            d.typedMonotonic.add(begun.monotonic, ended.monotonic);
        }
    } spanGuard{d};

    int eventsSinceCheck = 0;
    auto batchStart = Clock::now();
    std::size_t pos = 0;
    const std::size_t room = ExtraLayout::capacity();
    while (pos < plan.size()) {
        // The longest run whose characters of ours fit into one layout.
        std::vector<char32_t> needed;
        std::unordered_set<char32_t> seen;
        std::size_t end = pos;
        for (; end < plan.size(); ++end) {
            const char32_t c = plan[end].extra;
            if (c == 0 || seen.count(c))
                continue;
            if (needed.size() == room)
                break;
            seen.insert(c);
            needed.push_back(c);
        }
        if (!needed.empty()) {
            // Our layout changes between our keys, never under them.
            for (std::uint32_t code : d.held)
                d.key(code, false);
            d.held.clear();
            if (!d.ensure(needed))
                return d.failure();
        }
        // Nothing sent and no layout of ours since the focus was found above.
        if ((pos != 0 || !needed.empty()) && !d.focusHeld(window))
            return d.failure();
        eventsSinceCheck = 0;

        for (; pos < end; ++pos) {
            if (!plan[pos].paste.empty()) {
                if (!d.paste(plan[pos].paste, *own, window))
                    return d.failure();
                batchStart = Clock::now();
                eventsSinceCheck = 0;
                continue;
            }
            Step &step = plan[pos].step;
            if (plan[pos].extra) {
                const std::optional<ExtraLayout::Place> place = d.extra->find(plan[pos].extra);
                if (!place)
                    return Result::failure(Cause::CannotType, "our layout has no key for a character");
                step.code = place->code;
                if (place->shifted && std::find(step.modifiers.begin(), step.modifiers.end(),
                                                own->shiftKey()) == step.modifiers.end())
                    step.modifiers.push_back(own->shiftKey());
            }
            if (step.code == 0)
                return Result::failure(Cause::CannotType, "no key for a key asked for");
            if (eventsSinceCheck + 8 > EventsPerCheck) {
                // Held to the pace a slow client takes, and still in the right window.
                const auto due = batchStart + PerEvent * eventsSinceCheck;
                if (!d.focusHeld(window))
                    return d.failure();
                std::this_thread::sleep_until(due);
                batchStart = Clock::now();
                eventsSinceCheck = 0;
            }
            if (step.group != Group::Any && step.group != d.selected) {
                if (!d.selectGroup(step.group))
                    return d.failure();
                eventsSinceCheck = 0;
            }
            for (auto it = d.held.begin(); it != d.held.end();) {
                if (std::find(step.modifiers.begin(), step.modifiers.end(), *it) == step.modifiers.end()) {
                    d.key(*it, false);
                    ++eventsSinceCheck;
                    it = d.held.erase(it);
                } else {
                    ++it;
                }
            }
            for (std::uint32_t m : step.modifiers) {
                if (std::find(d.held.begin(), d.held.end(), m) == d.held.end()) {
                    d.key(m, true);
                    ++eventsSinceCheck;
                    d.held.push_back(m);
                }
            }
            d.key(step.code, true);
            d.key(step.code, false);
            eventsSinceCheck += 2;
        }
    }
    for (std::uint32_t code : d.held)
        d.key(code, false);
    d.held.clear();
    if (!d.selectGroup(Group::User))
        return d.failure();
    // Everything taken by KWin, in order, before we return.
    if (!d.n.roundtrip())
        return Result::failure(Cause::ConnectionLost, "the connection to KWin broke");
    if (!planned)
        return Result::failure(Cause::CannotType, "not a character that can be typed");
    return {};
}

bool KWinKeystrokeInjector::mayHaveTyped(std::uint32_t time) const
{
    return m_d->typedWall.contains(time) || m_d->typedMonotonic.contains(time);
}

void KWinKeystrokeInjector::restoreKeyboardNow()
{
    Private &d = *m_d;
    for (std::uint32_t code : d.held)
        d.key(code, false);
    d.held.clear();
    d.n.clipboard.restore();
    d.uninstall(false);
    d.n.flush();
}

} // namespace brindle::platform
