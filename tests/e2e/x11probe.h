#pragma once

#include "platform/windowsystem.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brindle::testing {

// What the end-to-end tests look at and do on the X server behind the backend's back,
// through a connection of their own. No Xlib name leaves x11probe.cpp.
class X11Probe final {
public:
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Rect &, const Rect &) = default;
    };

    X11Probe();
    ~X11Probe();
    bool isOpen() const;

    bool hasWindowManager();
    std::vector<int> keysDown();
    std::vector<unsigned long> keyboardMappingDump();
    std::vector<std::string> netWmState(platform::WindowId window);
    Rect rootGeometry(platform::WindowId window); // the window itself, in root coordinates
    platform::WindowId focus();
    std::vector<platform::WindowId> stacking(); // bottom to top, of clients (WM) or top-levels
    platform::WindowId topLevelOf(platform::WindowId window);

    void setMaximized(platform::WindowId window, bool maximized);
    void minimize(platform::WindowId window);

    // A frame with a client inside that carries WM_STATE and the title, as a reparenting
    // window manager leaves it; the frame is mapped. Returns the client.
    platform::WindowId createFramedClient(const std::string &title);
    void destroyTopLevel(platform::WindowId window);
    void destroyWindow(platform::WindowId window);
    // A plain mapped top-level window that names `pid` as its process (_NET_WM_PID) and
    // `host` as its machine (WM_CLIENT_MACHINE).
    platform::WindowId createTitledWindow(const std::string &title, long pid, const std::string &host);

    // From a thread and a connection of its own, while the caller types: counts the key
    // presses that reach `watched` and after `afterKeys` of them gives the focus to
    // `thief`, as a window popping up in the middle of a line does. finishFocusThief()
    // waits for it (at most `timeoutMs`) and says whether it took the focus.
    bool startFocusThief(platform::WindowId watched, platform::WindowId thief, int afterKeys);
    bool finishFocusThief(int timeoutMs);
    // The same, but after `afterKeys` key presses this connection grabs the keyboard, as a
    // screen locker or a menu opened by a shortcut does, and counts the key presses that
    // reach it. finishKeyboardGrabber() waits for the grab (at most `timeoutMs`), lets it
    // go and says how many keys went into it; -1 when it never grabbed.
    bool startKeyboardGrabber(platform::WindowId watched, int afterKeys);
    int finishKeyboardGrabber(int timeoutMs);

    // The server's time stamps of the key presses that reach `window` while `during` runs
    // (which must return once the server has taken its keys), heard on this connection.
    std::vector<unsigned long> keyPressTimes(platform::WindowId window, const std::function<void()> &during);
    // A tap of the key of the keysym named `name` ("u", "Return") through XTest from this
    // connection, as the user's keyboard would type it.
    void tapKey(const std::string &name);
    // Holds the key of that keysym down, or lets it go, as the user does.
    void setKeyDown(const std::string &name, bool down);

    // Gives the focus to a new child window of `window` (mapped once `window` is).
    platform::WindowId focusNewChildOf(platform::WindowId window);

    // Locks the keyboard's layout group, as a layout switch does.
    void lockGroup(int group);
    int lockedGroup();
    unsigned lockedModifiers();

    // An active grab of the keyboard by this connection, as a screen locker or an open
    // menu holds it.
    bool grabKeyboard();
    void ungrabKeyboard();

private:
    struct Thief;
    std::unique_ptr<Thief> m_thief;
    struct Private;
    std::unique_ptr<Private> m_d;
};

} // namespace brindle::testing
