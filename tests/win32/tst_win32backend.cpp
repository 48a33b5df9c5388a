// The Windows backend against real windows: recording windows of ours (brindlerecorder,
// beside this program) in processes of their own. Run under Wine on a private X server,
// with and without a window manager (scripts/windows.sh).

#include "check.h"
#include "recorderclient.h"

#include "keys/keystringparser.h"
#include "platform/win32/win32keystrokeinjector.h"
#include "platform/win32/win32windowsystem.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>

using namespace brindle;
using namespace brindle::platform;
using namespace brindle::platform::win32;
using namespace std::chrono_literals;
using brindle::testing::Recorder;
using brindle::testing::wide;

namespace {

KeyActions parse(const std::string &keyString)
{
    return keys::KeyStringParser::parse(keyString).actions;
}

// Text of every kind, with Enter every so often; and what the window receives for it.
struct MixedText {
    std::string keys, received;
};
MixedText mixedText(int characters)
{
    static const char *const pieces[] = {"a",  "Z",  "7", " ", "é", "ß", "ü",
                                         "漢", "字", "😀", "🎉", "€", "ñ", "Ω"};
    MixedText t;
    for (int i = 0; i < characters; ++i) {
        if (i % 60 == 59) {
            t.keys += "~";
            t.received += "\r";
            continue;
        }
        const char *p = pieces[(i * 5 + i / 7) % std::size(pieces)];
        t.keys += p;
        t.received += p;
    }
    return t;
}

bool bringToFront(Desktop &desktop, Recorder &r)
{
    Win32WindowSystem ws(desktop);
    return ws.raise(r.id()).ok() && ws.waitForFocus(r.id(), 2000ms).ok();
}

void findsWindows()
{
    auto desktop = openDesktop();
    Recorder target("Brindle target ü 漢");
    Recorder other("Brindle other");
    // A window of ours with the same title: never a target.
    HWND own =
        CreateWindowExW(0, L"STATIC", wide("Brindle target ü 漢").c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        0, 0, 100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    CHECK(own != nullptr);
    Win32WindowSystem ws(*desktop);
    const std::vector<WindowInfo> windows = ws.openWindows();
    bool sawTarget = false;
    for (const WindowInfo &w : windows) {
        CHECK(w.id != Hwnd(reinterpret_cast<std::uintptr_t>(own)));
        if (w.id == target.id()) {
            sawTarget = true;
            CHECK_EQ(w.title, std::string("Brindle target ü 漢"));
            CHECK(std::count(w.appIds.begin(), w.appIds.end(), "brindlerecorder.exe") == 1);
            CHECK(std::count(w.appIds.begin(), w.appIds.end(), "brindlerecorder") == 1);
        }
    }
    CHECK(sawTarget);
    CHECK_EQ(ws.findWindowByTitle("Brindle target ü 漢"), target.id());
    CHECK_EQ(ws.findWindowByTitle("Brindle target"), Hwnd(0));
    DestroyWindow(own);
}

void exactText()
{
    auto desktop = openDesktop();
    Recorder target("Brindle exact");
    CHECK(bringToFront(*desktop, target));
    Win32KeystrokeInjector injector(*desktop);
    const MixedText t = mixedText(10000);
    const KeyActions actions = parse(t.keys);
    InjectionJob job(injector);
    injector.setTargetWindow(target.id());
    const Result r = injector.typeActions(actions);
    CHECK(r.ok());
    if (!r.ok())
        std::fprintf(stderr, "typing failed: %s\n", r.text().c_str());
    const std::string got = target.text();
    CHECK(got == t.received);
    if (got != t.received) {
        std::size_t i = 0;
        while (i < got.size() && i < t.received.size() && got[i] == t.received[i])
            ++i;
        std::fprintf(stderr, "received %zu bytes of %zu, the first difference at %zu\n", got.size(),
                     t.received.size(), i);
    }
    CHECK_EQ(target.charsUnderModifier(), 0);
}

void minimizedBehindAnother()
{
    auto desktop = openDesktop();
    Recorder target("Brindle minimised", true);
    Recorder other("Brindle in front");
    CHECK(bringToFront(*desktop, other));
    Win32WindowSystem ws(*desktop);
    CHECK(ws.isMinimized(target.id()));
    CHECK(ws.restore(target.id(), false).ok());
    CHECK(ws.waitForFocus(target.id(), 2000ms).ok());
    // The window manager may show it a moment after it has the focus.
    for (int i = 0; i < 200 && ws.isMinimized(target.id()); ++i)
        Sleep(10);
    CHECK(!ws.isMinimized(target.id()));
    Win32KeystrokeInjector injector(*desktop);
    injector.setTargetWindow(target.id());
    CHECK(injector.typeActions(parse("hello ü 😀~")).ok());
    CHECK_EQ(target.text(), std::string("hello ü 😀\r"));
    CHECK_EQ(other.text(), std::string());
}

// Wine keeps no "restore to maximised" in a minimised window's placement, so whether a
// minimised window was maximised is asked only of a visible one here.
void maximizedComesBackMaximized()
{
    auto desktop = openDesktop();
    Recorder target("Brindle maximised");
    Recorder other("Brindle over it");
    Win32WindowSystem ws(*desktop);
    ShowWindow(target.hwnd(), SW_MAXIMIZE);
    for (int i = 0; i < 200 && !IsZoomed(target.hwnd()); ++i)
        Sleep(10);
    CHECK(ws.isMaximized(target.id()));
    ShowWindow(target.hwnd(), SW_MINIMIZE);
    for (int i = 0; i < 200 && !IsIconic(target.hwnd()); ++i)
        Sleep(10);
    CHECK(bringToFront(*desktop, other));
    CHECK(ws.isMinimized(target.id()));
    CHECK(ws.restore(target.id(), true).ok());
    CHECK(ws.waitForFocus(target.id(), 2000ms).ok());
    for (int i = 0; i < 200 && !IsZoomed(target.hwnd()); ++i)
        Sleep(10);
    CHECK(IsZoomed(target.hwnd()));
    CHECK(!ws.isMinimized(target.id()));
}

// Wine never refuses the plain way to the foreground; each other route is tried alone.
void eachRouteAlone()
{
    auto desktop = openDesktop();
    Recorder target("Brindle route target");
    Recorder other("Brindle route other");
    for (Route route : {Route::Plain, Route::AttachInput, Route::InputFirst}) {
        check::state().row = std::to_string(int(route));
        CHECK(bringToFront(*desktop, other));
        Win32WindowSystem ws(*desktop, {route});
        CHECK(ws.raise(target.id()).ok());
        CHECK(ws.waitForFocus(target.id(), 2000ms).ok());
        CHECK_EQ(desktop->foreground(), target.id());
    }
    // The key the input-first route taps means nothing to the window it reaches.
    CHECK_EQ(target.text() + other.text(), std::string());
    CHECK_EQ(target.keys() + other.keys(), std::string());
}

void stopWithinALine()
{
    auto desktop = openDesktop();
    Recorder target("Brindle stop");
    CHECK(bringToFront(*desktop, target));
    Win32KeystrokeInjector injector(*desktop);
    int calls = 0;
    injector.setWaitHook([&] { return ++calls < 4; });
    const std::string line(3000, 'x');
    injector.setTargetWindow(target.id());
    const Result r = injector.typeActions(parse(line));
    CHECK(r.cause() == Cause::Stopped);
    const std::string got = target.text();
    CHECK(!got.empty());
    CHECK(got.size() <= std::size_t(4 * EventsPerCheck / 2));
    CHECK(line.compare(0, got.size(), got) == 0);
}

void focusTakenMidLine()
{
    auto desktop = openDesktop();
    Recorder target("Brindle focus target");
    Recorder other("Brindle focus thief");
    CHECK(bringToFront(*desktop, target));
    Win32KeystrokeInjector injector(*desktop);
    injector.setTargetWindow(target.id());
    std::atomic<int> calls{0};
    injector.setWaitHook([&] {
        // Another program takes the focus while the line is under way.
        if (++calls == 10)
            SetForegroundWindow(other.hwnd());
        return true;
    });
    const MixedText t = mixedText(3000);
    const Result r = injector.typeActions(parse(t.keys));
    CHECK(r.cause() == Cause::FocusLost);
    std::string got = target.text();
    // The focus may move while the target still reads a batch: under Wine what was still
    // on its way is dropped, and half a surrogate pair may be the target's last character
    // (read as U+FFFD). Nothing reaches the other window either way.
    const std::string replacement = "\xEF\xBF\xBD";
    if (got.size() >= 3 && got.compare(got.size() - 3, 3, replacement) == 0)
        got.erase(got.size() - 3);
    CHECK(!got.empty() && got.size() < t.received.size());
    CHECK(t.received.compare(0, got.size(), got) == 0);
    if (t.received.compare(0, got.size(), got) != 0) {
        std::size_t i = 0;
        while (i < got.size() && got[i] == t.received[i])
            ++i;
        std::fprintf(stderr, "received %zu bytes, the first difference at %zu: \"%s\"\n", got.size(), i,
                     got.substr(i > 8 ? i - 8 : 0, 24).c_str());
    }
    CHECK_EQ(other.text(), std::string());
}

void keysWithModifiers()
{
    auto desktop = openDesktop();
    Recorder target("Brindle keys");
    CHECK(bringToFront(*desktop, target));
    Win32KeystrokeInjector injector(*desktop);
    injector.setTargetWindow(target.id());
    CHECK(injector.typeActions(parse("^a+b{LEFT}%+c{TAB}{F5}^~x")).ok());
    CHECK_EQ(target.keys(), std::string("^41 +42 25 %+43 09 74 ^0D "));
    // Ctrl+A reads as its control character, Shift+B as a capital; Tab as a tab.
    CHECK_EQ(target.text(), std::string("\x01"
                                        "B\t\nx"));
}

void heldModifierReleasedFirst()
{
    auto desktop = openDesktop();
    Recorder target("Brindle held");
    CHECK(bringToFront(*desktop, target));
    // The user is holding Shift.
    INPUT shift{};
    shift.type = INPUT_KEYBOARD;
    shift.ki.wVk = VK_LSHIFT;
    SendInput(1, &shift, sizeof shift);
    CHECK((GetAsyncKeyState(VK_LSHIFT) & 0x8000) != 0);
    Win32KeystrokeInjector injector(*desktop);
    injector.setTargetWindow(target.id());
    CHECK(injector.typeActions(parse("^aé")).ok());
    CHECK_EQ(target.keys(), std::string("^41 "));
    CHECK_EQ(target.charsUnderModifier(), 1); // the Ctrl+A, and only it
    CHECK((GetAsyncKeyState(VK_LSHIFT) & 0x8000) == 0);
}

} // namespace

int main(int argc, char **argv)
{
    return check::run({{"findsWindows", findsWindows},
                       {"exactText", exactText},
                       {"minimizedBehindAnother", minimizedBehindAnother},
                       {"maximizedComesBackMaximized", maximizedComesBackMaximized},
                       {"eachRouteAlone", eachRouteAlone},
                       {"stopWithinALine", stopWithinALine},
                       {"focusTakenMidLine", focusTakenMidLine},
                       {"keysWithModifiers", keysWithModifiers},
                       {"heldModifierReleasedFirst", heldModifierReleasedFirst}},
                      argc, argv);
}
