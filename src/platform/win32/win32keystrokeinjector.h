#pragma once

#include "platform/keystrokeinjector.h"
#include "platform/typedspans.h"
#include "win32desktop.h"

#include <chrono>

namespace brindle::platform::win32 {

// Types with SendInput. Nothing of the keyboard is changed for a job (characters need no
// key of the layout), so there is nothing to put back after it, or after a death: a key
// pressed is released in the same SendInput call.
//
// Before each call and after every EventsPerCheck events at most, the keys go on only
// while the window they are meant for is in the foreground and no modifier is down; a
// modifier the user holds is released first, and one that comes back (a key held down
// repeats) is waited for a little, then the call fails (KeyHeld).
class Win32KeystrokeInjector final : public KeystrokeInjector {
public:
    explicit Win32KeystrokeInjector(Desktop &desktop);

    void beginJob() override;
    void endJob() override;
    Result typeActions(const KeyActions &actions) override;
    void setTargetWindow(WindowId window) override;
    bool mayHaveTyped(std::uint32_t time) const override;
    void setWaitHook(WaitHook hook) override;

    // How long a modifier the user holds is waited for before a call fails.
    static constexpr std::chrono::milliseconds ModifierPatience{1000};
    // How long the target is given to come back to its message loop after each batch of keys.
    static constexpr std::chrono::milliseconds SettleTimeout{250};

private:
    Result keysMayGoOn(Hwnd window);
    bool releaseHeldModifiers();
    bool carryOn();

    Desktop &m_desktop;
    int m_depth = 0;
    Hwnd m_target = 0;
    WaitHook m_waitHook;
    TypedSpans m_typed;
};

} // namespace brindle::platform::win32
