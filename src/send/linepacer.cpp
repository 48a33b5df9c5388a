#include "linepacer.h"

#include <algorithm>

namespace brindle::send {

void LinePacer::setLimit(int lines, Ms period)
{
    const qint64 newLines = std::max(1, lines);
    const qint64 newPeriod = std::max<qint64>(0, period.count());
    if (newLines == m_lines && newPeriod == m_periodMs)
        return;
    m_lines = newLines;
    m_periodMs = newPeriod;
    m_busyUntil = std::numeric_limits<qint64>::min();
}

LinePacer::Ms LinePacer::waitAt(Ms now) const
{
    // A line may go as long as the turns before it leave room for a burst.
    const qint64 room = scaled(now) + burstLength();
    if (m_busyUntil <= room)
        return Ms(0);
    return Ms((m_busyUntil - room + m_lines - 1) / m_lines);
}

void LinePacer::take(Ms now)
{
    m_busyUntil = std::max(m_busyUntil, scaled(now)) + m_periodMs;
}

} // namespace brindle::send
