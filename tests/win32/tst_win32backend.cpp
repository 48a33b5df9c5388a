// The Windows backend against real windows: recording windows of ours (brindlerecorder,
// beside this program) in processes of their own. Run under Wine on a private X server,
// with and without a window manager (scripts/windows.sh).

#include "check.h"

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

namespace {

std::wstring wide(const std::string &utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::wstring g_dir; // where this program and the recorder are

std::string readAll(const std::wstring &path)
{
    std::string out;
    if (FILE *f = _wfopen(path.c_str(), L"rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// One recording window in a process of its own, closed at the end.
class Recorder {
public:
    explicit Recorder(const std::string &title, bool minimized = false)
    {
        static int serial = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_output = std::wstring(temp) + L"brindlerecorder-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                   std::to_wstring(++serial) + L".txt";
        std::wstring command = L"\"" + g_dir + L"brindlerecorder.exe\" \"" + wide(title) + L"\" \"" +
                               m_output + L"\"" + (minimized ? L" --minimized" : L"");
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &m_process)) {
            CHECK(!"the recorder could not be started");
            return;
        }
        for (int i = 0; i < 2000 && !m_window; ++i) {
            HWND found = FindWindowW(L"BrindleRecorder", wide(title).c_str());
            DWORD pid = 0;
            if (found)
                GetWindowThreadProcessId(found, &pid);
            if (found && pid == m_process.dwProcessId && IsWindowVisible(found))
                m_window = found;
            else
                Sleep(10);
        }
        CHECK(m_window != nullptr);
        Sleep(100);
    }
    ~Recorder()
    {
        if (m_window)
            PostMessageW(m_window, WM_CLOSE, 0, 0);
        if (m_process.hProcess) {
            if (WaitForSingleObject(m_process.hProcess, 3000) != WAIT_OBJECT_0)
                TerminateProcess(m_process.hProcess, 1);
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
        }
        for (const wchar_t *ext : {L"", L".keys", L".mods"})
            DeleteFileW((m_output + ext).c_str());
    }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    Hwnd id() const { return Hwnd(reinterpret_cast<std::uintptr_t>(m_window)); }
    HWND hwnd() const { return m_window; }

    // What it received so far (the text as UTF-8), once it has handled everything sent before.
    std::string text() { return ask(L""); }
    std::string keys() { return ask(L".keys"); }
    int charsUnderModifier() { return std::atoi(ask(L".mods").c_str()); }
    void clear() { SendMessageTimeoutW(m_window, WM_APP + 1, 0, 0, SMTO_NORMAL, 5000, nullptr); }

private:
    std::string ask(const wchar_t *ext)
    {
        // Keys already sent may still be on their way: the same twice, with no input
        // waiting, is all of it.
        std::string last = "\xff";
        for (int i = 0; i < 100; ++i) {
            Sleep(100);
            DWORD_PTR answer = 0;
            SendMessageTimeoutW(m_window, WM_APP, 0, 0, SMTO_NORMAL, 5000, &answer);
            if (answer != 1)
                continue;
            std::string now = readAll(m_output + ext);
            if (now == last)
                return now;
            last = std::move(now);
        }
        CHECK(!"the recorder never settled");
        return last;
    }

    PROCESS_INFORMATION m_process{};
    HWND m_window = nullptr;
    std::wstring m_output;
};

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
    const auto begun = std::chrono::steady_clock::now();
    InjectionJob job(injector);
    injector.setTargetWindow(target.id());
    const Result r = injector.typeActions(actions);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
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
    std::printf("10000 characters in %.2f s\n", seconds);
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
    const std::string got = target.text();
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
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    g_dir.assign(path, n);
    g_dir.erase(g_dir.find_last_of(L"\\/") + 1);
    return check::run({{"findsWindows", findsWindows},
                       {"exactText", exactText},
                       {"minimizedBehindAnother", minimizedBehindAnother},
                       {"eachRouteAlone", eachRouteAlone},
                       {"stopWithinALine", stopWithinALine},
                       {"focusTakenMidLine", focusTakenMidLine},
                       {"keysWithModifiers", keysWithModifiers},
                       {"heldModifierReleasedFirst", heldModifierReleasedFirst}},
                      argc, argv);
}
