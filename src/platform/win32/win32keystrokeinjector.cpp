#include "win32keystrokeinjector.h"

#include "platform/log.h"
#include "win32keyplan.h"

namespace brindle::platform::win32 {

namespace {
bool isExtendedModifier(std::uint16_t code)
{
    return code == vk::RControl || code == vk::RMenu || code == vk::LWin || code == vk::RWin;
}
} // namespace

Win32KeystrokeInjector::Win32KeystrokeInjector(Desktop &desktop) : m_desktop(desktop) {}

void Win32KeystrokeInjector::beginJob()
{
    ++m_depth;
}

void Win32KeystrokeInjector::endJob()
{
    if (m_depth > 0 && --m_depth == 0)
        m_target = 0;
}

void Win32KeystrokeInjector::setTargetWindow(WindowId window)
{
    m_target = window;
}

void Win32KeystrokeInjector::setWaitHook(WaitHook hook)
{
    m_waitHook = std::move(hook);
}

bool Win32KeystrokeInjector::mayHaveTyped(std::uint32_t time) const
{
    return m_typed.contains(time);
}

bool Win32KeystrokeInjector::carryOn()
{
    return !m_waitHook || m_waitHook();
}

// Releases the modifiers that are down; true when none is down afterwards. Before a lone
// Alt or Windows key goes up, a key of no meaning goes down and up, so that the release
// does not open the window's menu or the Start menu.
bool Win32KeystrokeInjector::releaseHeldModifiers()
{
    const std::vector<std::uint16_t> held = m_desktop.heldModifiers();
    if (held.empty())
        return true;
    std::vector<KeyEvent> events;
    KeyEvent tap;
    tap.vk = vk::Unassigned;
    events.push_back(tap);
    tap.up = true;
    events.push_back(tap);
    for (std::uint16_t code : held) {
        KeyEvent up;
        up.vk = code;
        up.up = true;
        up.extended = isExtendedModifier(code);
        events.push_back(up);
    }
    m_desktop.sendInput(events);
    return m_desktop.heldModifiers().empty();
}

Result Win32KeystrokeInjector::keysMayGoOn(Hwnd window)
{
    if (!m_desktop.exists(window))
        return Result::failure(Cause::WindowGone, "the window the keys are meant for closed");
    if (m_desktop.foreground() != window)
        return Result::failure(Cause::FocusLost, "the focus moved to another window");
    if (releaseHeldModifiers())
        return {};
    // A modifier the user keeps down repeats, and so comes back at once: wait for them to
    // let go, as after the Ctrl of a Ctrl+P.
    const auto deadline = std::chrono::steady_clock::now() + ModifierPatience;
    for (;;) {
        if (!carryOn())
            return Result::failure(Cause::Stopped, "asked to stop while a modifier was held");
        if (std::chrono::steady_clock::now() >= deadline)
            return Result::failure(Cause::KeyHeld, "a modifier is held");
        m_desktop.sleep(std::chrono::milliseconds(20));
        if (releaseHeldModifiers())
            break;
    }
    if (m_desktop.foreground() != window)
        return Result::failure(Cause::FocusLost, "the focus moved to another window");
    return {};
}

Result Win32KeystrokeInjector::typeActions(const KeyActions &actions)
{
    InjectionJob job(*this); // a call outside a job is a job of its own
    const Hwnd window = m_target ? m_target : m_desktop.foreground();
    if (window == 0)
        return Result::failure(Cause::FocusLost, "no window has the focus");
    const KeyPlan plan = planKeys(actions, [&](char16_t unit) { return m_desktop.layoutKey(window, unit); });

    if (Result r = keysMayGoOn(window); !r)
        return r;

    // From before our first key to after our last, on every path.
    struct SpanGuard {
        Win32KeystrokeInjector &injector;
        std::uint32_t begun;
        ~SpanGuard() { injector.m_typed.add(begun, injector.m_desktop.tickCount()); }
    } spanGuard{*this, m_desktop.tickCount()};

    std::vector<KeyEvent> batch;
    batch.reserve(EventsPerCheck);
    auto flush = [&]() -> Result {
        const std::size_t taken = m_desktop.sendInput(batch);
        if (taken < batch.size()) {
            // Whatever of ours went down comes up again.
            std::vector<KeyEvent> ups;
            for (std::size_t i = taken; i < batch.size(); ++i)
                if (batch[i].up)
                    ups.push_back(batch[i]);
            m_desktop.sendInput(ups);
            batch.clear();
            return Result::failure(Cause::Other, "the system did not take the keys");
        }
        batch.clear();
        m_desktop.settle(window, SettleTimeout);
        if (!carryOn())
            return Result::failure(Cause::Stopped, "asked to stop");
        return keysMayGoOn(window);
    };

    for (const std::vector<KeyEvent> &step : plan.steps) {
        if (!batch.empty() && batch.size() + step.size() > std::size_t(EventsPerCheck))
            if (Result r = flush(); !r)
                return r;
        batch.insert(batch.end(), step.begin(), step.end());
    }
    if (!batch.empty())
        if (Result r = flush(); !r)
            return r;
    if (!plan.complete)
        return Result::failure(Cause::CannotType, "a character no key can type");
    return {};
}

} // namespace brindle::platform::win32
