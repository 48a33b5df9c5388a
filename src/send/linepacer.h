#pragma once

#include <QtGlobal>

#include <chrono>
#include <limits>

namespace brindle::send {

// When the lines typed into a chat may go, for a chat that takes at most `lines` lines in
// every `period`: that many at once, then one each period / lines, and the whole burst
// again once the chat has been left alone for a period (a token bucket). The caller gives
// the times, so that any clock serves.
class LinePacer final {
public:
    using Ms = std::chrono::milliseconds;

    // A limit other than the one in force starts with the whole burst free.
    void setLimit(int lines, Ms period);
    // How long the next line must wait at `now`; zero when it may go.
    Ms waitAt(Ms now) const;
    // The next line goes at `now` and takes its turn.
    void take(Ms now);

private:
    // Times and lengths are kept multiplied by m_lines, so that a turn of period / lines
    // needs no fractions of a millisecond.
    qint64 scaled(Ms now) const { return now.count() * m_lines; }
    qint64 burstLength() const { return (m_lines - 1) * m_periodMs; }

    qint64 m_lines = 1;
    qint64 m_periodMs = 0;
    // When the turns taken so far would all be over, had each waited its full turn.
    qint64 m_busyUntil = std::numeric_limits<qint64>::min();
};

} // namespace brindle::send
