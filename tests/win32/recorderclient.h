#pragma once

// A recording window (brindlerecorder.exe, beside the program that uses this) in a
// process of its own, and what it received.

#include "check.h"

#include "platform/win32/win32desktop.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brindle::testing {

using platform::win32::Hwnd;

inline std::wstring wide(const std::string &utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// Where this program and the recorder are.
inline std::wstring &programDir()
{
    static std::wstring dir = [] {
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring d(path, n);
        return d.erase(d.find_last_of(L"\\/") + 1);
    }();
    return dir;
}

inline std::string readAll(const std::wstring &path)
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
        std::wstring command = L"\"" + programDir() + L"brindlerecorder.exe\" \"" + wide(title) + L"\" \"" +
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
        for (const wchar_t *ext : {L"", L".keys", L".mods", L".time"})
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
    // GetTickCount when the last character came.
    unsigned long lastCharTick() { return std::strtoul(ask(L".time").c_str(), nullptr, 10); }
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

} // namespace brindle::testing
