// The Windows backend's logic against a desktop of our own: what each key string sends,
// when the keys stop, and how a window is found and brought to the front. Plain C++, so
// that it runs here and, built for Windows, under Wine.

#include "check.h"
#include "fakedesktop.h"

#include "keys/keystringparser.h"
#include "platform/win32/win32keyplan.h"
#include "platform/win32/win32keystrokeinjector.h"
#include "platform/win32/win32windowsystem.h"

#include <cstdio>

using namespace brindle;
using namespace brindle::platform;
using namespace brindle::platform::win32;

namespace {

// A bad key string is only reported on stderr. The actions in the result are still returned, so
// the failure shows up in the caller's own checks.
KeyActions parse(const std::string &keyString)
{
    const keys::ParseResult r = keys::KeyStringParser::parse(keyString);
    if (!r.ok())
        std::fprintf(stderr, "bad key string %s: %s\n", keyString.c_str(), r.error.c_str());
    return r.actions;
}

// "U+61v" a character unit down, "A2^" a virtual key up, "25v+" an extended key.
std::string describe(const std::vector<KeyEvent> &events)
{
    std::string out;
    // Sixteen bytes are enough: a 16-bit unit gives at most four hex digits, so "U+DE00^" takes
    // eight bytes with its terminator.
    char buf[16];
    for (const KeyEvent &e : events) {
        if (!out.empty())
            out += ' ';
        if (e.unicode)
            std::snprintf(buf, sizeof buf, "U+%X%c", unsigned(e.unit), e.up ? '^' : 'v');
        else
            std::snprintf(buf, sizeof buf, "%02X%c%s", unsigned(e.vk), e.up ? '^' : 'v',
                          e.extended ? "+" : "");
        out += buf;
    }
    return out;
}

// Joins the steps into one run of events, so step boundaries don't show in the text. An incomplete
// plan ends in " !", and one that stops before its first key is just " !".
std::string describe(const KeyPlan &plan)
{
    std::vector<KeyEvent> all;
    for (const auto &step : plan.steps)
        all.insert(all.end(), step.begin(), step.end());
    return describe(all) + (plan.complete ? "" : " !");
}

// A layout where '!' is Shift+1, '@' is AltGr (Ctrl+Alt) Q, and nothing else is known.
LayoutLookup germanish()
{
    // The second number is a set of bits as in VkKeyScan: 1 for Shift, 2 for Ctrl, 4 for Alt.
    // AltGr is therefore 2 + 4 = 6, and 8 is outside the three.
    return [](char16_t unit) -> std::optional<LayoutKey> {
        if (unit == u'!')
            return LayoutKey{0x31, 1};
        if (unit == u'@')
            return LayoutKey{0x51, 6};
        if (unit == u'1')
            return LayoutKey{0x31, 0};
        if (unit == u'ß')
            return LayoutKey{0xdb, 8}; // a shift state beyond Shift, Ctrl and Alt
        // Plain letters end up here too, yet "^a" is expected to press key 41. The planner has to
        // find A to Z without asking the layout, whereas "+1" and "^{!}" depend on the answers
        // above.
        return std::nullopt;
    };
}

// Checks the plan alone, with no desktop or injector involved. The compared text fixes the order
// of events, the key codes, the extended flag and whether the plan reached the end.
void plannedKeys()
{
    struct Row {
        const char *name, *keys, *expected;
    };
    // Plain characters go out as character units and need no layout. 😀 is U+1F600: less 0x10000
    // that leaves 0xF600, whose upper ten bits give D83D and lower ten DE00. With a modifier a
    // real key is needed, pressed inside its modifiers, which come up in reverse order. In "^{@}"
    // both the key string and the layout ask for Ctrl, but it goes down once. A character without
    // a usable key ends the plan: "ab^{ü}c" keeps a and b and never gets to c.
    static const Row rows[] = {
        {"ascii", "a", "U+61v U+61^"},
        {"capital as text", "A", "U+41v U+41^"},
        {"latin-1", "é", "U+E9v U+E9^"},
        {"cjk", "漢", "U+6F22v U+6F22^"},
        {"surrogate pair", "😀", "U+D83Dv U+D83D^ U+DE00v U+DE00^"},
        {"enter", "~", "0Dv 0D^"},
        {"tab", "{TAB}", "09v 09^"},
        {"raw carriage return", "a\rb", "U+61v U+61^ 0Dv 0D^ U+62v U+62^"},
        {"ctrl letter", "^a", "A2v 41v 41^ A2^"},
        {"ctrl capital is the same key", "^A", "A2v 41v 41^ A2^"},
        {"shift letter", "+a", "A0v 41v 41^ A0^"},
        {"alt shift", "%+c", "A4v A0v 43v 43^ A0^ A4^"},
        {"ctrl with the layout's shift", "^{!}", "A2v A0v 31v 31^ A0^ A2^"},
        {"ctrl with altgr", "^{@}", "A2v A4v 51v 51^ A4^ A2^"},
        {"shift digit", "+1", "A0v 31v 31^ A0^"},
        {"extended keys", "{LEFT}{DEL}{PGDN}", "25v+ 25^+ 2Ev+ 2E^+ 22v+ 22^+"},
        {"shift end", "+{END}", "A0v 23v+ 23^+ A0^"},
        {"function keys", "{F1}{F12}{F16}", "70v 70^ 7Bv 7B^ 7Fv 7F^"},
        {"named keys", "{ESC}{BS}{INS}{HOME}{PGUP}{UP}{DOWN}{RIGHT}",
         "1Bv 1B^ 08v 08^ 2Dv+ 2D^+ 24v+ 24^+ 21v+ 21^+ 26v+ 26^+ 28v+ 28^+ 27v+ 27^+"},
        {"ctrl enter", "^~", "A2v 0Dv 0D^ A2^"},
        {"no key for a character with ctrl", "ab^{ü}c", "U+61v U+61^ U+62v U+62^ !"},
        {"cyrillic with ctrl", "^й", " !"},
        {"shift beyond the three", "^{ß}", " !"},
        {"astral with ctrl", "^😀", " !"},
    };
    for (const Row &row : rows) {
        check::state().row = row.name;
        CHECK_EQ(describe(planKeys(parse(row.keys), germanish())), std::string(row.expected));
    }
}

void plannedRefusesNoText()
{
    // A control character, delete, a lone surrogate and the first value past the last Unicode code
    // point. None may be sent as text, even though a caller can build an action from them
    // directly.
    for (char32_t c : {char32_t(0x1b), char32_t(0x7f), char32_t(0xd800), char32_t(0x110000)}) {
        const KeyPlan plan = planKeys({KeyAction::ofCharacter(U'a'), KeyAction::ofCharacter(c)}, germanish());
        // The one step is the leading 'a': what was planned before the refused character is kept,
        // and that character adds no step of its own.
        CHECK_EQ(plan.steps.size(), std::size_t(1));
        CHECK(!plan.complete);
    }
}

// Two windows, with 100 in front. Tests move the focus to 200 or close 100 to take the target
// away.
FakeDesktop desktopWithTarget()
{
    FakeDesktop d;
    d.add(100, "Chat");
    d.add(200, "Other", 8, "other.exe");
    d.fg = 100;
    return d;
}

// No SendInput call leaves a key of ours down or half a surrogate pair: typing may stop
// after any of them.
bool everyCallWhole(const FakeDesktop &d)
{
    for (const auto &call : d.calls) {
        // Both records start afresh for each call, so a key pressed in one call and released in
        // the next counts as a failure even if the whole run balances.
        std::set<std::uint16_t> down;
        int open = 0;
        for (const KeyEvent &e : call) {
            if (e.unicode) {
                // A pair opens when its high half goes down and closes when its low half comes up.
                // For 😀 that is D83Dv (1), D83D^ (1), DE00v (1), DE00^ (0), so a call cut anywhere
                // within the four leaves 1.
                if (e.unit >= 0xd800 && e.unit < 0xdc00 && !e.up)
                    ++open;
                if (e.unit >= 0xdc00 && e.unit < 0xe000 && e.up)
                    --open;
            } else if (e.up) {
                down.erase(e.vk);
            } else {
                down.insert(e.vk);
            }
        }
        if (!down.empty() || open != 0)
            return false;
    }
    return true;
}

// Since i * 7 drops out modulo 7, the index is (i / 3) % 7: three of each piece in a row,
// repeating after 21 pieces. One such round is 54 events, because 😀 and ^a take four each and the
// others two.
std::string longText(int n)
{
    static const char *const pieces[] = {"a", "é", "ß", "漢", "😀", "^a", "~"};
    std::string s;
    for (int i = 0; i < n; ++i)
        s += pieces[(i * 7 + i / 3) % 7];
    return s;
}

// Cutting the input into calls must change nothing in what is sent: the calls together have to
// equal the plan made in one go.
void typesInWholeBatches()
{
    FakeDesktop d = desktopWithTarget();
    Win32KeystrokeInjector injector(d);
    int hooks = 0;
    injector.setWaitHook([&] { return ++hooks, true; });
    const KeyActions actions = parse(longText(1000));
    CHECK(injector.typeActions(actions).ok());
    // This layout knows no key at all, which is enough because ^a is the only piece with a
    // modifier. A plan that stopped early would end in " !" and fail the comparison.
    CHECK_EQ(describe(d.sent), describe(planKeys(actions, [](char16_t) { return std::nullopt; })));
    CHECK(everyCallWhole(d));
    for (const auto &call : d.calls)
        CHECK(call.size() <= std::size_t(EventsPerCheck));
    // The wait hook runs once per call, so a stop request is noticed between batches.
    CHECK_EQ(std::size_t(hooks), d.calls.size());
}

void focusLostMidLine()
{
    struct Row {
        const char *name;
        std::size_t at;
        Cause cause;
    };
    // In longText's 54-event rounds these places fall inside a piece. Event 100 is 5 × 0 + 54 +
    // 46, the A going down within ^a; 301 is 270 + 31 and 517 is 486 + 31, both the low half of 😀
    // going down.
    static const Row rows[] = {
        {"focus to another window", 100, Cause::FocusLost},
        {"focus to none", 301, Cause::FocusLost},
        {"target closed", 517, Cause::WindowGone},
    };
    for (const Row &row : rows) {
        check::state().row = row.name;
        FakeDesktop d = desktopWithTarget();
        Win32KeystrokeInjector injector(d);
        injector.setTargetWindow(100);
        d.afterEvent = [&](std::size_t n) {
            if (n != row.at)
                return;
            if (row.cause == Cause::WindowGone)
                d.close(100);
            // Runs for the closed target as well, so there the window is gone and the focus is
            // elsewhere at once. WindowGone has to win over FocusLost.
            d.fg = row.at == 301 ? 0 : 200;
        };
        const Result r = injector.typeActions(parse(longText(2000)));
        CHECK(!r.ok());
        CHECK(r.cause() == row.cause);
        CHECK(d.sent.size() >= row.at);
        // Events already handed over in the same call can't be called back, so a few may follow
        // the change, but always less than one full batch.
        CHECK(d.sent.size() - row.at < std::size_t(EventsPerCheck));
        CHECK(everyCallWhole(d));
    }
}

// The focus is wrong before typing starts, so the check has to come ahead of the first call and
// nothing may be sent. Once the target is closed as well, the cause changes to WindowGone.
void checkedBeforeEachCall()
{
    FakeDesktop d = desktopWithTarget();
    Win32KeystrokeInjector injector(d);
    d.fg = 200;
    injector.beginJob();
    injector.setTargetWindow(100);
    Result r = injector.typeActions(parse("hello"));
    CHECK(r.cause() == Cause::FocusLost);
    d.close(100);
    r = injector.typeActions(parse("hello"));
    CHECK(r.cause() == Cause::WindowGone);
    CHECK(d.sent.empty());
    injector.endJob();
    // The job's end forgets the target: the keys go to the window in front.
    CHECK(injector.typeActions(parse("hi")).ok());
    CHECK_EQ(describe(d.sent), std::string("U+68v U+68^ U+69v U+69^"));
}

void heldModifiersReleasedFirst()
{
    // comesBack is how many times the held keys return after being released; 1 << 30 stands for a
    // user who doesn't let go. An empty expected text on a failing row means the events aren't
    // compared in full.
    struct Row {
        const char *name;
        std::vector<std::uint16_t> held;
        int comesBack;
        bool stop;
        const char *expected;
        bool ok;
        Cause cause;
    };
    // A round taps the unassigned key E8 and then releases what is held. Windows can take Alt or
    // Win going up with no other key in between as a call for a menu. With comesBack at 3 there
    // are four rounds before the text: the first release and one for each return.
    static const Row rows[] = {
        {"right ctrl let go", {vk::RControl}, 0, false, "E8v E8^ A3^+ U+61v U+61^", true, Cause::Other},
        {"shift and win",
         {vk::LShift, vk::LWin},
         0,
         false,
         "E8v E8^ A0^ 5B^+ U+61v U+61^",
         true,
         Cause::Other},
        {"repeats a while",
         {vk::LMenu},
         3,
         false,
         "E8v E8^ A4^ E8v E8^ A4^ E8v E8^ A4^ E8v E8^ A4^ U+61v U+61^",
         true,
         Cause::Other},
        {"held on", {vk::LControl}, 1 << 30, false, "", false, Cause::KeyHeld},
        {"stop while held", {vk::LControl}, 1 << 30, true, "E8v E8^ A2^", false, Cause::Stopped},
    };
    for (const Row &row : rows) {
        check::state().row = row.name;
        FakeDesktop d = desktopWithTarget();
        d.held = row.held;
        d.heldComesBack = row.comesBack;
        Win32KeystrokeInjector injector(d);
        injector.setWaitHook([&] { return !row.stop; });
        const Result r = injector.typeActions(parse("a"));
        CHECK_EQ(r.ok(), row.ok);
        // On failure the text must not have started: only releases and the E8 tap are allowed.
        if (!row.ok) {
            CHECK(r.cause() == row.cause);
            // Nothing but releases went out.
            for (const KeyEvent &e : d.sent)
                CHECK(e.up || e.vk == vk::Unassigned);
        }
        if (*row.expected || row.ok)
            CHECK_EQ(describe(d.sent), std::string(row.expected));
    }
}

void stopWithinALine()
{
    FakeDesktop d = desktopWithTarget();
    Win32KeystrokeInjector injector(d);
    int calls = 0;
    // Lets two calls of the hook pass and refuses the third. The text would make 10000 events, so
    // staying within three batches shows that typing ended early.
    injector.setWaitHook([&] { return ++calls < 3; });
    const Result r = injector.typeActions(parse(std::string(5000, 'x')));
    CHECK(r.cause() == Cause::Stopped);
    CHECK(d.sent.size() <= std::size_t(3 * EventsPerCheck));
    CHECK(everyCallWhole(d));
}

void blockedInputLeavesNothingDown()
{
    FakeDesktop d = desktopWithTarget();
    d.acceptUpTo = 70; // inside the second batch, after a Ctrl went down
    Win32KeystrokeInjector injector(d);
    const Result r = injector.typeActions(parse(std::string(40, 'x') + "^a^a^a^a^a^a^a^a"));
    CHECK(!r.ok());
    // The releases of what was taken went out after the refusal.
    std::set<std::uint16_t> down;
    // A key down counts only if an equal event is among those the desktop took; a key up clears
    // its key whichever call carried it.
    for (const auto &call : d.calls)
        for (const KeyEvent &e : call)
            if (!e.unicode && !e.up && std::count(d.sent.begin(), d.sent.end(), e))
                down.insert(e.vk);
            else if (!e.unicode && e.up)
                down.erase(e.vk);
    CHECK(down.empty());
}

void typedTimes()
{
    FakeDesktop d = desktopWithTarget();
    Win32KeystrokeInjector injector(d);
    const std::uint32_t before = d.ticks;
    CHECK(injector.typeActions(parse("abc")).ok());
    const std::uint32_t after = d.ticks;
    // Moves the clock on so that after + 200 already lies in the past. It must be turned down for
    // being too long after the typing, not for being in the future.
    d.ticks += 500;
    CHECK(injector.mayHaveTyped(before + 1));
    CHECK(injector.mayHaveTyped(after));
    CHECK(!injector.mayHaveTyped(after + 200));
    CHECK(!injector.mayHaveTyped(before - 1));
}

// The list leaves out our own process, hidden windows and tool windows. An .exe name gives two
// ids, with and without the ending in whatever case; "tool" gives one, and an empty name none.
void windowsListed()
{
    FakeDesktop d;
    d.add(10, "Top", 7, "Chat.EXE");
    d.add(11, "Bar", 1, "brindledeck.exe"); // ours
    d.add(12, "Same", 8, "notes.exe");
    d.add(13, "Hidden", 8, "notes.exe").top.visible = false;
    d.add(14, "Tool", 8, "notes.exe").top.toolWindow = true;
    d.add(15, "Same", 9, "");
    d.add(16, "", 10, "tool");
    Win32WindowSystem ws(d);
    const std::vector<WindowInfo> windows = ws.openWindows();
    std::string listed;
    for (const WindowInfo &w : windows) {
        listed += std::to_string(w.id) + ":" + w.title;
        for (const std::string &a : w.appIds)
            listed += "," + a;
        listed += " ";
    }
    CHECK_EQ(listed, std::string("10:Top,Chat.EXE,Chat 12:Same,notes.exe,notes 15:Same 16:,tool "));
    // The rank must fall strictly from front to back, with no ties.
    for (std::size_t i = 1; i < windows.size(); ++i)
        CHECK(windows[i - 1].focusRank > windows[i].focusRank);
    // Two windows share this title, and the one nearer the front wins. Windows kept out of the
    // list can't be found by title, and an empty title matches nothing, although window 16 has
    // one.
    CHECK_EQ(ws.findWindowByTitle("Same"), WindowId(12));
    CHECK_EQ(ws.findWindowByTitle("Bar"), WindowId(0));
    CHECK_EQ(ws.findWindowByTitle("Hidden"), WindowId(0));
    CHECK_EQ(ws.findWindowByTitle(""), WindowId(0));
}

// Routes are tried in the given order until one brings the window forward; tried records how far
// that went. A shorter list must not fall back on routes it leaves out.
void routesTriedInTurn()
{
    struct Row {
        const char *name;
        std::set<Route> refused;
        std::vector<Route> routes;
        std::vector<Route> tried;
        bool focused;
    };
    using R = Route;
    const std::vector<R> all{R::Plain, R::AttachInput, R::InputFirst};
    const Row rows[] = {
        {"plain works", {}, all, {R::Plain}, true},
        {"attached input", {R::Plain}, all, {R::Plain, R::AttachInput}, true},
        {"input first", {R::Plain, R::AttachInput}, all, {R::Plain, R::AttachInput, R::InputFirst}, true},
        {"all refused", {R::Plain, R::AttachInput, R::InputFirst}, all, all, false},
        {"only attached input", {R::Plain}, {R::AttachInput}, {R::AttachInput}, true},
        {"only input first", {R::Plain, R::AttachInput}, {R::InputFirst}, {R::InputFirst}, true},
    };
    for (const Row &row : rows) {
        check::state().row = row.name;
        FakeDesktop d = desktopWithTarget();
        d.fg = 200;
        d.refused = row.refused;
        Win32WindowSystem ws(d, row.routes);
        // raise succeeds even when all the routes are refused, since the window exists. Only
        // waitForFocus tells whether the focus arrived, and its short limit keeps the refused row
        // quick.
        CHECK(ws.raise(100).ok());
        CHECK(d.tried == row.tried);
        CHECK_EQ(ws.waitForFocus(100, std::chrono::milliseconds(30)).ok(), row.focused);
    }
}

void restoreAndGone()
{
    FakeDesktop d = desktopWithTarget();
    d.fg = 200;
    d.find(100)->iconic = true;
    // Minimised and maximised at once: isMaximized must still answer yes for a minimised window,
    // so that the caller can pass that on to restore.
    d.find(100)->maximized = true;
    Win32WindowSystem ws(d);
    CHECK(ws.isMinimized(100));
    CHECK(ws.isMaximized(100));
    CHECK(ws.restore(100, true).ok());
    CHECK(d.restored == (std::vector<std::pair<Hwnd, bool>>{{100, true}}));
    CHECK(!ws.isMinimized(100));
    CHECK_EQ(d.fg, Hwnd(100));
    d.close(100);
    CHECK(ws.restore(100, false).cause() == Cause::WindowGone);
    CHECK(ws.raise(100).cause() == Cause::WindowGone);
    // A closed window has to be reported as gone, not as a wait that ran out.
    CHECK(ws.waitForFocus(100, std::chrono::milliseconds(1000)).cause() == Cause::WindowGone);
}

} // namespace

// A test runs only if it is listed here, under the name given beside it.
int main(int argc, char **argv)
{
    return check::run({{"plannedKeys", plannedKeys},
                       {"plannedRefusesNoText", plannedRefusesNoText},
                       {"typesInWholeBatches", typesInWholeBatches},
                       {"focusLostMidLine", focusLostMidLine},
                       {"checkedBeforeEachCall", checkedBeforeEachCall},
                       {"heldModifiersReleasedFirst", heldModifiersReleasedFirst},
                       {"stopWithinALine", stopWithinALine},
                       {"blockedInputLeavesNothingDown", blockedInputLeavesNothingDown},
                       {"typedTimes", typedTimes},
                       {"windowsListed", windowsListed},
                       {"routesTriedInTurn", routesTriedInTurn},
                       {"restoreAndGone", restoreAndGone}},
                      argc, argv);
}
