#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brindle::platform::win32 {

// A window handle as a number; 0 is none.
using Hwnd = std::uint64_t;

// The virtual-key codes we send or read, as Windows defines them.
namespace vk {
inline constexpr std::uint16_t Back = 0x08, Tab = 0x09, Return = 0x0d, Escape = 0x1b;
inline constexpr std::uint16_t Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24;
inline constexpr std::uint16_t Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28;
inline constexpr std::uint16_t Insert = 0x2d, Delete = 0x2e, F1 = 0x70;
inline constexpr std::uint16_t LWin = 0x5b, RWin = 0x5c;
inline constexpr std::uint16_t LShift = 0xa0, RShift = 0xa1, LControl = 0xa2, RControl = 0xa3;
inline constexpr std::uint16_t LMenu = 0xa4, RMenu = 0xa5;
// No key has it: a tap of it counts as input without meaning anything to a program, and
// keeps the release of a lone Alt or Windows key from opening a menu.
inline constexpr std::uint16_t Unassigned = 0xe8;
} // namespace vk

// One key event for SendInput: a virtual key (its scan code is the layout's), or with
// `unicode` set one UTF-16 unit that the target reads as a character.
struct KeyEvent final {
    std::uint16_t vk = 0; // when !unicode
    char16_t unit = 0;    // when unicode
    bool unicode = false;
    bool up = false;
    bool extended = false; // the navigation block's keys, right Ctrl and Alt, the Windows keys

    friend bool operator==(const KeyEvent &, const KeyEvent &) = default;
};

// A top-level window as EnumWindows gives it, in its order (the topmost first).
struct TopLevel final {
    Hwnd hwnd = 0;
    std::string title; // UTF-8
    std::uint32_t process = 0;
    bool visible = false;
    bool toolWindow = false; // WS_EX_TOOLWINDOW: no button on the taskbar, never a target
};

// Where a character sits on the keyboard layout: its virtual key and the Shift (1),
// Ctrl (2) and Alt (4) it needs, as VkKeyScanExW tells.
struct LayoutKey final {
    std::uint16_t vk = 0;
    std::uint8_t shiftState = 0;
};

// How a window is brought to the foreground. Windows refuses SetForegroundWindow to a
// process that is not in the foreground and did not get the last input; each later route
// is a documented way around that refusal.
enum class Route : std::uint8_t {
    Plain,       // BringWindowToTop and SetForegroundWindow
    AttachInput, // the same with our thread's input attached to the foreground window's thread
    InputFirst,  // a key of no meaning first, so that the last input event is ours
};

// The few user32 and kernel32 calls the backend makes, behind an interface so that its
// logic can be tried against a desktop that refuses what a real one may refuse.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual std::vector<TopLevel> topLevels() = 0;
    // The file name of the process's executable ("notepad.exe"), UTF-8; empty when it
    // cannot be read.
    virtual std::string executableName(std::uint32_t process) = 0;
    virtual std::uint32_t ownProcess() = 0;

    virtual bool exists(Hwnd window) = 0;
    virtual Hwnd foreground() = 0;
    virtual bool isIconic(Hwnd window) = 0;
    // Maximised now, or to be maximised again when restored.
    virtual bool isMaximized(Hwnd window) = 0;
    virtual void showRestored(Hwnd window, bool maximized) = 0;
    // One try of a route; true when the window is in the foreground after it.
    virtual bool activate(Hwnd window, Route route) = 0;
    virtual void setTopmost(Hwnd window, bool topmost) = 0;

    // The key for `unit` on the layout of the thread that owns `window`.
    virtual std::optional<LayoutKey> layoutKey(Hwnd window, char16_t unit) = 0;
    // Of the modifier keys (vk::LShift ... vk::RWin), those down now.
    virtual std::vector<std::uint16_t> heldModifiers() = 0;
    // How many of the events the system took, in order; fewer when input is blocked.
    virtual std::size_t sendInput(const std::vector<KeyEvent> &events) = 0;
    // Waits, for at most `timeout`, until the window's thread is back in its message loop.
    virtual void settle(Hwnd window, std::chrono::milliseconds timeout) = 0;

    // The clock input messages are stamped with, in milliseconds.
    virtual std::uint32_t tickCount() = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The real one; only on Windows.
std::unique_ptr<Desktop> openDesktop();

} // namespace brindle::platform::win32
