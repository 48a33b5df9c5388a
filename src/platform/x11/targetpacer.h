#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace brindle::platform {

// How long a mapping change waits for a target that cannot tell us when it is through (one
// whose toolkit answers _NET_WM_PING is asked instead: see the injector's pingTarget), so
// that no key typed before the change is read with the binding after it.
//
// The server delivers events to a client in order, so the notify of a binding
// always reaches the target before the keys typed with it: after the XSync that follows
// a binding, typing can go on at once (no lost or wrong character in xterm, a Qt text box
// or a plain Xlib window with no wait there). What is not ordered is the target's *fetch*
// of the new keymap: Xlib and xkbcommon clients fetch it lazily, when they handle the
// notify or the first key after it, and the fetch returns whatever the server holds at
// that moment. So before the mapping changes again (a slot rebound, free slots bound, or
// the restore at the end of the job) the target must have worked through everything sent
// before; a plain Xlib client handed several changes a few milliseconds apart was also
// seen to keep a stale copy of some keys. We cannot observe the target's progress, so we
// keep an estimate of when it will be through its queue and wait for it, plus a base,
// before changing the mapping again; and we bind as much as we can per change (see
// expectCharacters). Typing itself is never slowed.
// Measured on Xvfb (two shared cores of a small VM), typing 12,290 characters of prose
// with 2,000 distinct ideographs (136 mapping changes): a plain Xlib window and xterm
// typed everything right with 20 ms a change, 5 ms base and 30 µs an event; a Qt text box,
// which rebuilds its whole keymap on every change, changed 732 characters with 40 ms a
// change and none with 70 ms while the machine was quiet, but 598 with 85 ms and 67 with
// 100 ms while it ran other builds (load average 6): a starved client takes longer, and
// the allowance cannot know. So a client whose toolkit is of that kind (see
// the injector's pingableClient) gets more. xterm on a bare server under that load still typed a stale
// binding with 40 ms, and 28 characters wrong in one run with 80. With 76 places a change
// that left too little for speed; since spare keys carry four groups (304 places) the same
// text needs 28 changes instead of 136. With 120 ms a change for the others and 250 for
// toolkits that answer pings, a plain Xlib window changed 37 and xterm 107 characters of
// the prose while a sanitizer build ran beside them; with 250 and 300 ms, 50 ms base and
// 100 µs an event (the allowances below) nothing was changed in the same conditions,
// at 860 to 960 characters a second. Exactness comes first, so the allowances stay; what
// made prose fast is needing fewer changes and fewer events. The groups the layout leaves
// unused on its character keys make 928 places on Xvfb, and the same text needs 7 changes
// with a file's look-ahead; locking a place's level with its group, instead of pressing
// Shift or AltGr around its key, makes most characters two events instead of four or six.
// It then arrives exactly at about 2,800 characters a second, also beside a sanitizer
// build (bench/README.md). That is nearly all waiting on these allowances, and both kinds
// carry weight under load: beside a sanitizer build and four busy loops (load average 8
// to 9 on two cores), xterm changed 93 characters of the prose with 50 µs an event and
// none with 100 in three runs; with no allowance per event, 100 ms a change let 629
// through at load 4, and 250 ms none. Nor would waiting only for the keys of the places a
// change rebinds help: nearly every place is rebound at each change, some of them typed
// just before it.
//
// Keys of the layout are another matter: no binding of ours changes what they type, and a
// target takes them about as fast as we send them (ASCII arrives at 20 µs an event). So
// their allowance may not run ahead of the real time they took: each counts at most the
// time since the event before it. Banked at 100 µs, 100 KB of ASCII left the end of the
// send asleep for 15 s. Places typed before them still count in full. And no wait is
// longer than MaxWait, taken in slices of Slice, between which the caller may stop it.
class TargetPacer final {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr auto Base = std::chrono::milliseconds(50);
    static constexpr auto PerEvent = std::chrono::microseconds(100);
    static constexpr auto PerRemap = std::chrono::milliseconds(250);
    // For a toolkit that rebuilds its keymap on every change.
    static constexpr auto SlowClientPerRemap = std::chrono::milliseconds(300);
    static constexpr auto MaxWait = std::chrono::seconds(1);
    static constexpr auto Slice = std::chrono::milliseconds(50);

    // What the pacer reads the time with and waits with: the steady clock and a sleep, or
    // a test's own.
    struct Clocks final {
        std::function<Clock::time_point()> now;
        std::function<void(Clock::duration)> sleep;
    };
    static Clocks systemClocks();

    TargetPacer() : TargetPacer(systemClocks()) {}
    explicit TargetPacer(Clocks clocks) : m_clocks(std::move(clocks)) {}

    // The target has one more key event to work through: one on a place of ours, which a
    // change may rebind, or a key of the layout.
    void keyEvent(bool onPlace);
    // The target has a keymap change to take; one whose toolkit rebuilds its keymap on every
    // change (`slowClient`) takes longer.
    void mappingChanged(bool slowClient);
    // How long the next mapping change has to wait; zero or less when it need not.
    Clock::duration waitBeforeRemap() const;
    // Waits that long. `beforeWaiting` runs first if there is a wait at all: what is still
    // queued on our side has to reach the target before its time starts to count.
    // `carryOn`, if given, is asked after each slice; false from it ends the wait at once,
    // and so does this.
    bool settleBeforeRemap(const std::function<void()> &beforeWaiting,
                           const std::function<bool()> &carryOn = {});

private:
    void extend(Clock::time_point now, Clock::duration allowance);

    Clocks m_clocks;
    Clock::time_point m_busyUntil{}; // when the target will be through its queue, as estimated
    Clock::time_point m_lastEvent{}; // when we sent the event before
};

} // namespace brindle::platform
