#pragma once

#include "keyaction.h"
#include "result.h"
#include "windowsystem.h"

#include <cstdint>
#include <functional>
#include <string>

namespace brindle::platform {

// While a job types into a window, the focus is checked at least every this many key
// events: at most this many keys may follow a focus that moves mid-line.
inline constexpr int EventsPerCheck = 64;

// Types parsed key actions into the window that has the keyboard focus.
//
// Work between beginJob() and endJob() is one job: a backend may change its keyboard
// state (for instance bind spare keys to characters the layout lacks) once for the whole
// job and put it back at endJob(). Jobs nest; only the outermost endJob() restores.
// typeActions() outside a job is a job of its own.
class KeystrokeInjector {
public:
    virtual ~KeystrokeInjector() = default;

    virtual void beginJob() = 0;
    virtual void endJob() = 0;

    // Returns once the display server has taken every event, in order. Fails, with the
    // cause where the backend knows it, when the actions could not all be typed; what was
    // typed before the failure stays typed, and no key or modifier is left pressed.
    // Characters come as key strings parse them (keys/): a control character or a value
    // that is no code point is refused, not typed.
    virtual Result typeActions(const KeyActions &actions) = 0;

    // Characters the open job is going to type, in the order they first come. A backend
    // that has to bind spare keys for characters the layout lacks can bind them in one
    // change here instead of a few at a time as they turn up. Only a hint: nothing is
    // typed, and outside a job it does nothing.
    virtual void expectCharacters(const std::u32string &characters) { (void)characters; }

    // The window every key of the open job is meant for. While one is set, typing stops
    // (typeActions fails) as soon as the keyboard focus is found outside it, or another
    // client holds the keyboard grabbed; this is checked before each call and at least
    // every EventsPerCheck key events. 0, the default: the focus must stay in the window that
    // had it when the call began. endJob() of the outermost job clears it.
    virtual void setTargetWindow(WindowId window) { (void)window; }

    // Whether the next call finds out by itself, before it types anything, that the focus
    // left the window set by setTargetWindow() or that the window closed (the backend
    // hears of both as they happen): a caller's own check between two calls of the job
    // would only repeat it.
    virtual bool watchesTarget() const { return false; }

    // Whether a key event the display server stamped `time` (its milliseconds, as the
    // event carries them) may be one this injector typed. Keys of ours that reach our own
    // windows, because the focus moved there while we typed, must not act as the user's.
    // Stamps from the time a call was typing count; those from between calls (the pause
    // of a file, when the user works the bar) do not.
    virtual bool mayHaveTyped(std::uint32_t time) const
    {
        (void)time;
        return false;
    }

    // Called at least every 100 ms while the injector waits of its own accord (for the
    // target to catch up before a keymap change), so that the program can let its user
    // interface run. Returning false cuts the wait short: typeActions() then fails
    // (Cause::Stopped), and at the end of a job the keyboard is put back without waiting further.
    using WaitHook = std::function<bool()>;
    virtual void setWaitHook(WaitHook hook) { (void)hook; }

    // Puts back at once every change this injector made to the display server's keyboard
    // state (bindings, locked group and modifiers, held keys), without waiting for any
    // target: for an ending that cannot wait, such as a second termination signal.
    virtual void restoreKeyboardNow() {}
};

// Holds a job open for the lifetime of a scope, so that it ends on every path.
class InjectionJob final {
public:
    explicit InjectionJob(KeystrokeInjector &injector) : m_injector(injector) { m_injector.beginJob(); }
    ~InjectionJob() { m_injector.endJob(); }
    InjectionJob(const InjectionJob &) = delete;
    InjectionJob &operator=(const InjectionJob &) = delete;

private:
    KeystrokeInjector &m_injector;
};

} // namespace brindle::platform
