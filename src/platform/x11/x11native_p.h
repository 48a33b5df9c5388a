#pragma once

// Private to src/platform/x11: the .cpp files here include it, no header does.

#include "keyboardjournal.h"
#include "x11display.h"

#include <chrono>
#include <memory>
#include <optional>

#include <X11/Xlib.h>

namespace brindle::platform {

struct X11Display::Native final {
    Display *display = nullptr;

    // The server's time now, in its milliseconds, through a property change on a window of
    // our own that nobody else looks at: the change carries the time the server made it.
    // In two steps where the round trip can be shared with one made anyway: ask, and take
    // the answers later, in the order asked.
    void askTime();
    Time takeTime();
    Time serverTime()
    {
        askTime();
        return takeTime();
    }
    Window clock = None;
    Atom clockAtom = None;

    // Where this process writes down its changes to this display's keyboard, opened on
    // first use; nullptr when it cannot be kept.
    KeyboardJournal *keyboardJournal();
    std::unique_ptr<KeyboardJournal> journal;
    bool journalTried = false;
    // The keyboard watchdog: our end of the pipe it watches (it closes when we are gone),
    // and our end of its own (it closes when the watchdog is gone).
    int watchdogPipe = -1;
    int watchdogLife = -1;
    // Once the program has asked for a watchdog, nothing that needs one (a keymap change,
    // a group locked for a place of ours) is done without one; and a watchdog gone is
    // started anew (see keyboardwatchdog.cpp), a failed start tried again a little later.
    bool keyboardGuarded();
    bool watchdogWanted = false;
    bool watchdogRunning = false;
    std::optional<std::chrono::steady_clock::time_point> watchdogTried;
};

// XSync, unless every request sent so far has been answered already (the last call was a
// round trip): then no reply or error is outstanding and the round trip would be wasted.
// Typing a file line by line otherwise spends most of its round trips on nothing.
void SyncIfPending(Display *display);

// Catches the protocol errors of one call instead of letting Xlib's default handler end
// the program: a window may vanish between our looking it up and using it (the target
// closing while we type into it), which is the other program's right, not our crash.
// Traps nest; the one installed last receives the errors until it goes.
class X11ErrorTrap final {
public:
    explicit X11ErrorTrap(Display *display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap &) = delete;
    X11ErrorTrap &operator=(const X11ErrorTrap &) = delete;

    // Syncs so that the errors of everything sent so far have arrived, then reports the
    // first one (0 = none) and forgets it.
    int sync();

private:
    static int handler(Display *display, XErrorEvent *event);

    Display *m_display;
    int (*m_previousHandler)(Display *, XErrorEvent *);
    X11ErrorTrap *m_previousTrap;
    int m_error = 0;
};

} // namespace brindle::platform
