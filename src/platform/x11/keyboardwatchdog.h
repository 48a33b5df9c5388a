#pragma once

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
// layout switch out of the groups our places borrow. Forked, not executed anew: it shares
// our pages while we live and needs no program of its own on disk. Only while the process
// has a single thread (before the QApplication exists). False, logged, when it cannot be
// started.
bool startKeyboardWatchdog(X11Display &display);

} // namespace brindle::platform
