#include "targetpacer.h"

#include <algorithm>
#include <thread>

namespace brindle::platform {

TargetPacer::Clocks TargetPacer::systemClocks()
{
    return Clocks{[] { return Clock::now(); }, [](Clock::duration d) { std::this_thread::sleep_for(d); }};
}

// Time the target spent idle is not banked: what comes after a pause is counted from now.
void TargetPacer::keyEvent()
{
    m_busyUntil = std::max(m_busyUntil, m_clocks.now()) + PerEvent;
}

void TargetPacer::mappingChanged(bool slowClient)
{
    m_busyUntil = std::max(m_busyUntil, m_clocks.now()) + (slowClient ? SlowClientPerRemap : PerRemap);
}

TargetPacer::Clock::duration TargetPacer::waitBeforeRemap() const
{
    // Also across jobs: the restore at the end of one and the first binding of the next
    // are two changes like any others.
    return m_busyUntil + Base - m_clocks.now();
}

void TargetPacer::settleBeforeRemap(const std::function<void()> &beforeWaiting)
{
    if (waitBeforeRemap() <= Clock::duration::zero())
        return;
    beforeWaiting();
    const Clock::duration wait = waitBeforeRemap();
    if (wait > Clock::duration::zero())
        m_clocks.sleep(wait);
}

} // namespace brindle::platform
