/*
 * Answers questions about top-level windows, focus and keyboard through the Win32 API, and acts on
 * them, behind the Desktop interface that openDesktop() returns. The implementing class keeps no
 * state, so each call asks Windows afresh and an answer can be stale once it is returned. Window
 * handles cross the interface as plain integers and text as UTF-8, both converted at this
 * boundary. Key events become INPUT records using the layout of the window in front at that
 * moment, so the target has to be activated before its keys are sent.
 */
#include "win32desktop.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <thread>

namespace brindle::platform::win32 {

namespace {

HWND toHwnd(Hwnd window)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

Hwnd fromHwnd(HWND window)
{
    return static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(window));
}

// Converts in two passes: the first call only measures, the second fills a string of exactly that
// size. With an explicit length no terminating NUL is counted or written; a single é, one UTF-16
// unit, gives n = 2. Empty input and a failed conversion both give an empty string.
std::string toUtf8(const wchar_t *text, int length)
{
    if (length <= 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

// Called by EnumWindows once per top-level window, with the result vector passed through param.
// Hidden windows are listed too, but without a title.
BOOL CALLBACK collect(HWND window, LPARAM param)
{
    auto &out = *reinterpret_cast<std::vector<TopLevel> *>(param);
    TopLevel t;
    t.hwnd = fromHwnd(window);
    t.visible = IsWindowVisible(window) != FALSE;
    t.toolWindow = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    t.process = process;
    if (t.visible) {
        const int length = GetWindowTextLengthW(window);
        if (length > 0) {
            std::wstring title(std::size_t(length) + 1, L'\0');
            // The title may change between the two calls, so the count actually copied decides the
            // length, not the one measured before.
            const int got = GetWindowTextW(window, title.data(), length + 1);
            t.title = toUtf8(title.data(), got);
        }
    }
    out.push_back(std::move(t));
    // FALSE here would end the enumeration early.
    return TRUE;
}

// Synthesised keys go to the foreground; their scan codes are the foreground layout's,
// which programs that read a key's place (shortcuts, editing keys) go by.
INPUT toInput(const KeyEvent &e, HKL layout)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    if (e.unicode) {
        // A UTF-16 unit travels in the scan code field, with the virtual key left at 0 as
        // KEYEVENTF_UNICODE requires.
        in.ki.wScan = e.unit;
        in.ki.dwFlags = KEYEVENTF_UNICODE;
    } else {
        in.ki.wVk = e.vk;
        in.ki.wScan = WORD(MapVirtualKeyExW(e.vk, MAPVK_VK_TO_VSC, layout));
        if (e.extended)
            in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    }
    if (e.up)
        in.ki.dwFlags |= KEYEVENTF_KEYUP;
    return in;
}

class RealDesktop final : public Desktop {
public:
    std::vector<TopLevel> topLevels() override
    {
        std::vector<TopLevel> out;
        EnumWindows(collect, reinterpret_cast<LPARAM>(&out));
        return out;
    }

    std::string executableName(std::uint32_t process) override
    {
        HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
        if (!h)
            return {};
        wchar_t path[MAX_PATH * 2];
        DWORD size = DWORD(std::size(path));
        std::string name;
        if (QueryFullProcessImageNameW(h, 0, path, &size)) {
            // On success size is the path's length without the NUL. Walking back to the last
            // separator leaves the file name: for C:\a\b.exe, size is 10 and start stops at 5,
            // giving b.exe.
            DWORD start = size;
            while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/')
                --start;
            name = toUtf8(path + start, int(size - start));
        }
        CloseHandle(h);
        return name;
    }

    std::uint32_t ownProcess() override { return GetCurrentProcessId(); }

    bool exists(Hwnd window) override { return window != 0 && IsWindow(toHwnd(window)); }
    Hwnd foreground() override { return fromHwnd(GetForegroundWindow()); }
    bool isIconic(Hwnd window) override { return IsIconic(toHwnd(window)) != FALSE; }

    bool isMaximized(Hwnd window) override
    {
        HWND h = toHwnd(window);
        if (IsZoomed(h))
            return true;
        // A minimised window does not count as zoomed, so its placement tells whether restoring
        // would maximise it. The length must be set before the call, or it fails.
        WINDOWPLACEMENT p{};
        p.length = sizeof p;
        return IsIconic(h) && GetWindowPlacement(h, &p) && (p.flags & WPF_RESTORETOMAXIMIZED);
    }

    void showRestored(Hwnd window, bool maximized) override
    {
        ShowWindow(toHwnd(window), maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    }

    bool activate(Hwnd window, Route route) override
    {
        HWND h = toHwnd(window);
        switch (route) {
        case Route::Plain:
            BringWindowToTop(h);
            SetForegroundWindow(h);
            break;
        case Route::AttachInput: {
            // With our input attached to the foreground thread's, Windows takes us for
            // part of the foreground and lets us hand it on.
            const DWORD ours = GetCurrentThreadId();
            const DWORD theirs = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
            // Stays false when there is no foreground window or it belongs to this thread; only an
            // attachment made here is undone below.
            const bool attached = theirs != 0 && theirs != ours && AttachThreadInput(ours, theirs, TRUE);
            BringWindowToTop(h);
            SetForegroundWindow(h);
            if (attached)
                AttachThreadInput(ours, theirs, FALSE);
            break;
        }
        case Route::InputFirst: {
            // A key press and release go out first, because Windows considers recent input when
            // deciding whether a process may change the foreground.
            INPUT taps[2]{};
            taps[0].type = taps[1].type = INPUT_KEYBOARD;
            taps[0].ki.wVk = taps[1].ki.wVk = vk::Unassigned;
            taps[1].ki.dwFlags = KEYEVENTF_KEYUP;
            SendInput(2, taps, sizeof(INPUT));
            BringWindowToTop(h);
            SetForegroundWindow(h);
            break;
        }
        }
        // The window actually in front decides, whatever the calls above returned.
        return GetForegroundWindow() == h;
    }

    void setTopmost(Hwnd window, bool topmost) override
    {
        SetWindowPos(toHwnd(window), topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    std::optional<LayoutKey> layoutKey(Hwnd window, char16_t unit) override
    {
        const HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(toHwnd(window), nullptr));
        const SHORT found = VkKeyScanExW(wchar_t(unit), layout);
        // Must be tested before the split, since -1 would read as key 0xff with every modifier bit
        // set. A result of 0x0141 splits into key 0x41 and modifier byte 1, which is Shift.
        if (found == -1)
            return std::nullopt;
        return LayoutKey{std::uint16_t(found & 0xff), std::uint8_t((found >> 8) & 0xff)};
    }

    std::vector<std::uint16_t> heldModifiers() override
    {
        static constexpr std::uint16_t Keys[] = {vk::LShift, vk::RShift, vk::LControl, vk::RControl,
                                                 vk::LMenu,  vk::RMenu,  vk::LWin,     vk::RWin};
        std::vector<std::uint16_t> held;
        // The high bit means the key is down now; the other bits are ignored.
        for (std::uint16_t k : Keys)
            if (GetAsyncKeyState(k) & 0x8000)
                held.push_back(k);
        return held;
    }

    std::size_t sendInput(const std::vector<KeyEvent> &events) override
    {
        if (events.empty())
            return 0;
        const HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
        std::vector<INPUT> inputs;
        inputs.reserve(events.size());
        for (const KeyEvent &e : events)
            inputs.push_back(toInput(e, layout));
        // One call keeps the events in sequence, with no other input between them. The count
        // returned can be lower than the number passed.
        return SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    }

    void settle(Hwnd window, std::chrono::milliseconds timeout) override
    {
        DWORD_PTR answer = 0;
        // WM_NULL has no effect, so the call merely waits until the window's thread handles
        // messages, the timeout passes or the window is found hung. The caller is not told which.
        SendMessageTimeoutW(toHwnd(window), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, UINT(timeout.count()), &answer);
    }

    // Wraps to 0 after about 49.7 days, so a later reading can be the smaller one.
    std::uint32_t tickCount() override { return GetTickCount(); }
    void sleep(std::chrono::milliseconds duration) override { Sleep(DWORD(duration.count())); }
};

} // namespace

std::unique_ptr<Desktop> openDesktop()
{
    return std::make_unique<RealDesktop>();
}

} // namespace brindle::platform::win32
