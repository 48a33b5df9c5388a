#include "targetpacer.h"

#include <algorithm>
#include <thread>

namespace brindle::platform {

TargetPacer::Clocks TargetPacer::systemClocks()
{
    return Clocks{[] { return Clock::now(); }, [](Clock::duration d) { std::this_thread::sleep_for(d); }};
}

// Time the target spent idle is not banked: what comes after a pause is counted from now.
void TargetPacer::extend(Clock::time_point now, Clock::duration allowance)
{
    m_busyUntil = std::min(std::max(m_busyUntil, now) + allowance, now + MaxWait - Base);
}

void TargetPacer::keyEvent(bool onPlace)
{
    const Clock::time_point now = m_clocks.now();
    const Clock::duration took =
        m_lastEvent == Clock::time_point{} ? Clock::duration(PerEvent) : now - m_lastEvent;
    m_lastEvent = now;
    extend(now, onPlace ? Clock::duration(PerEvent) : std::clamp<Clock::duration>(took, {}, PerEvent));
}

void TargetPacer::mappingChanged(bool slowClient)
{
    extend(m_clocks.now(), slowClient ? SlowClientPerRemap : PerRemap);
}

TargetPacer::Clock::duration TargetPacer::waitBeforeRemap() const
{
    // Also across jobs: the restore at the end of one and the first binding of the next
    // are two changes like any others.
    return m_busyUntil + Base - m_clocks.now();
}

bool TargetPacer::settleBeforeRemap(const std::function<void()> &beforeWaiting,
                                    const std::function<bool()> &carryOn)
{
    if (waitBeforeRemap() <= Clock::duration::zero())
        return true;
    beforeWaiting();
    for (Clock::duration wait = waitBeforeRemap(); wait > Clock::duration::zero(); wait = waitBeforeRemap()) {
        m_clocks.sleep(std::min<Clock::duration>(wait, Slice));
        if (carryOn && !carryOn())
            return false;
    }
    return true;
}

} // namespace brindle::platform
