#pragma once

#include <optional>

namespace brindle::platform {

class X11Display;

// The keyboard must come back however the program ends: also after kill -9, an
// out-of-memory kill, a force quit that breaks its connection, or a crash, none of which
// runs any code of ours. Each change to the keyboard is written down first (see
// KeyboardJournal); these two read it back.

// Puts back what an earlier run on this display left changed when it died together with
// its watchdog, and waits (a little) for a watchdog still at work. To be called before
// anything reads the user's keyboard state: a locked group and Shift of ours would be
// taken for the user's.
void repairKeyboardLeftBehind(X11Display &display);

// Starts a small process, in a session of its own, that outlives this one: when our end
// of a pipe closes (we are gone, by any means), it puts back from the journal what is
// still as we left it, with a connection of its own. While we live it keeps the user's
// layout switch out of the groups our places borrow. Forked, not executed anew, while the
// process has a single thread (before the QApplication exists): it shares our pages while
// we live. False, logged, when it cannot be started.
//
// From then on the keyboard is guarded: no keymap change is made and no group locked for
// a place of ours while no watchdog runs. One that has ended (killed, say) is started
// anew, from our own executable (`runKeyboardWatchdog`), at the next look: the program
// looks when the descriptor below says so, and the injector before each change it needs
// a watchdog for.
bool startKeyboardWatchdog(X11Display &display);

// Whether a watchdog runs, started anew if the last one has ended (at most every two
// seconds after a failed start); true also when none was ever asked for. Logged.
bool keepKeyboardGuarded(X11Display &display);

// Readable once the running watchdog has ended; -1 before one first ran. A watchdog
// started anew is heard of through the same number.
int keyboardWatchdogDescriptor(const X11Display &display);
// Whether the program has asked for a watchdog (startKeyboardWatchdog).
bool keyboardGuardWanted(const X11Display &display);

// The first thing main() calls: our executable started as a watchdog by
// keepKeyboardGuarded runs here until the program is gone, and never returns. Nothing
// for any other command line; an error status when the arguments are ours but the
// process was not started by us.
std::optional<int> runKeyboardWatchdog(int argc, char **argv);

} // namespace brindle::platform
