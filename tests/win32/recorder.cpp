// A plain window that records what it is typed: the characters (WM_CHAR, as UTF-16
// units) and the keys other than modifiers with the modifiers down at the time. Usage:
//   brindlerecorder.exe TITLE OUTPUT [--minimized] [--live]
// A message WM_APP, once no input is waiting, writes OUTPUT (the text, UTF-8), OUTPUT.keys (one key a word:
// "^" Ctrl, "%" Alt, "+" Shift, then the virtual key in hex) and OUTPUT.mods (how many
// characters came with a modifier down), OUTPUT.time (GetTickCount at the last character)
// and returns 1; WM_APP + 1 forgets what was recorded.
// Windows' EDIT control takes a few hundred characters a second under Wine; this takes
// what comes as fast as it comes.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::wstring g_output;
bool g_live = false; // written after every character, for a caller that cannot ask
std::wstring g_text;
std::string g_keys;
int g_underModifier = 0;
DWORD g_lastChar = 0; // GetTickCount at the last character

bool down(int key)
{
    return GetKeyState(key) < 0;
}

bool isModifier(WPARAM key)
{
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || (key >= VK_LSHIFT && key <= VK_RMENU) ||
           key == VK_LWIN || key == VK_RWIN;
}

void writeFile(const std::wstring &path, const std::string &bytes)
{
    FILE *f = _wfopen(path.c_str(), L"wb");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void writeAll()
{
    writeFile(g_output, utf8(g_text));
    writeFile(g_output + L".keys", g_keys);
    writeFile(g_output + L".mods", std::to_string(g_underModifier));
    writeFile(g_output + L".time", std::to_string(g_lastChar));
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_CHAR:
        g_text.push_back(wchar_t(w));
        g_lastChar = GetTickCount();
        if (down(VK_SHIFT) || down(VK_CONTROL) || down(VK_MENU))
            ++g_underModifier;
        if (g_live)
            writeAll();
        return 0;
    case WM_SYSCHAR:
        return 0; // no beep, no menu
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (w != VK_PACKET && w != 0xe8 && !isModifier(w)) {
            char word[16];
            std::snprintf(word, sizeof word, "%s%s%s%02X ", down(VK_CONTROL) ? "^" : "",
                          down(VK_MENU) ? "%" : "", down(VK_SHIFT) ? "+" : "", unsigned(w));
            g_keys += word;
        }
        if (message == WM_SYSKEYDOWN)
            return 0;
        break;
    case WM_APP:
        // Sent messages come before input: what is still queued has not been read.
        if (HIWORD(GetQueueStatus(QS_INPUT)) != 0)
            return 0;
        writeAll();
        return 1;
    case WM_APP + 1:
        g_text.clear();
        g_keys.clear();
        g_underModifier = 0;
        return 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, w, l);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 3)
        return 2;
    g_output = argv[2];
    bool minimized = false;
    for (int i = 3; i < argc; ++i) {
        minimized = minimized || std::wstring(argv[i]) == L"--minimized";
        g_live = g_live || std::wstring(argv[i]) == L"--live";
    }

    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"BrindleRecorder";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, argv[1], WS_OVERLAPPEDWINDOW, 40, 40, 400, 200,
                                  nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, minimized ? SW_SHOWMINIMIZED : SW_SHOW);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
