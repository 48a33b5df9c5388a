/*
 * Keeps the state shared by the sends under way: how deeply they nest, whether Stop was asked for
 * and what progress shows. Run and Scope objects count themselves in and out, so a send started
 * from an event can nest inside another. pause() and keepWaiting() let events run, which gives
 * requestStop() its chance to be called mid-send, and return false once Stop is set.
 */
#include "sendcontrol.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

// Quiet for the user unless asked for (QT_LOGGING_RULES="brindle.*=true").
Q_LOGGING_CATEGORY(lcSend, "brindle.send", QtWarningMsg)

namespace brindle::send {

namespace {

void processPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace

QString SendProgress::text() const
{
    const qint64 share = total > 0 ? done * 100 / total : 0;
    if (lines > 0) {
        QString text = QStringLiteral("Line %1 of %2").arg(line).arg(lines);
        if (total > 0 && done > 0)
            text += QStringLiteral(", %1%").arg(share);
        return text;
    }
    return QStringLiteral("%1%").arg(share);
}

SendControl::SendControl(EventPump pumpEvents, QObject *parent)
    : QObject(parent), m_pumpEvents(pumpEvents ? std::move(pumpEvents) : EventPump(processPendingEvents))
{
}

// A wait counts as typing, and both outrank a pausing run, so Paused means that no key string is
// open and no wait is running.
SendControl::Activity SendControl::activity() const
{
    if (m_typing > 0 || m_waiting > 0)
        return Activity::Typing;
    return m_pausingRuns > 0 ? Activity::Paused : Activity::Idle;
}

void SendControl::requestStop()
{
    // With nothing under way the flag must stay clear, or the next keepWaiting() outside a scope
    // would fail at once.
    if ((m_depth == 0 && m_waiting == 0) || m_stop)
        return;
    qCInfo(lcSend) << "send stopped at" << m_progress.text();
    m_stop = true;
}

SendControl::Run::Run(SendControl &control, bool pausesBetweenLines)
    : m_control(control), m_pausing(pausesBetweenLines)
{
    // Kept apart from m_shown, which the outermost Scope clears as it ends, so that ~Run() can
    // still tell whether progress was shown.
    if (m_control.m_runs++ == 0)
        m_control.m_shownInRun = false;
    if (m_pausing)
        ++m_control.m_pausingRuns;
}

SendControl::Run::~Run()
{
    if (m_pausing)
        --m_control.m_pausingRuns;
    // A send typed in another's pause and ended early tells nothing: the other goes on, or
    // ends for a reason of its own.
    if (--m_control.m_runs == 0 && m_reason && m_control.m_shownInRun)
        emit m_control.stopped(*m_reason);
}

void SendControl::Run::endedEarly(const StopReason &reason)
{
    m_reason = reason;
}

SendControl::Scope::Scope(SendControl &control, Kind kind)
    : m_control(control), m_kind(kind), m_outer(control.m_progress)
{
    // Only the outermost scope starts the clock and clears Stop; a nested one doing so would lose
    // a Stop meant for the send around it.
    if (m_control.m_depth++ == 0) {
        m_control.m_since.start();
        m_control.m_stop = false;
    }
    if (kind == Kind::KeyString) {
        ++m_control.m_typing;
        SendProgress progress = m_control.m_progress;
        progress.done = progress.total = 0;
        m_control.update(progress);
    } else {
        // A file shows at once: it is long, or about to end anyway.
        m_control.update(SendProgress{});
        if (!m_control.m_shown) {
            m_control.show();
            emit m_control.changed();
        }
    }
}

SendControl::Scope::~Scope()
{
    if (m_kind == Kind::KeyString)
        --m_control.m_typing;
    if (--m_control.m_depth > 0) {
        // A macro typed in a file's pause has ended: the file's own progress again.
        m_control.update(m_outer);
        return;
    }
    m_control.m_stop = false;
    m_control.m_progress = SendProgress{};
    if (m_control.m_shown) {
        m_control.m_shown = false;
        emit m_control.changed();
    }
}

void SendControl::setFileLine(qint64 line, qint64 lines)
{
    update(SendProgress{line, lines, 0, 0});
}

void SendControl::setTyped(qint64 done, qint64 total)
{
    SendProgress progress = m_progress;
    progress.done = done;
    progress.total = total;
    update(progress);
}

void SendControl::update(const SendProgress &progress)
{
    bool changedNow = false;
    if (!(progress == m_progress)) {
        m_progress = progress;
        changedNow = m_shown;
    }
    // A key string on its own shows once ShowAfterMs has passed since the outermost scope began;
    // until then progress is stored without a signal.
    if (!m_shown && m_depth > 0 && m_since.isValid() && m_since.elapsed() >= ShowAfterMs) {
        show();
        changedNow = true;
    }
    if (changedNow)
        emit changed();
}

void SendControl::show()
{
    m_shown = true;
    m_shownInRun = true;
}

bool SendControl::pause()
{
    update(m_progress); // long enough to show?
    if (!m_stop)
        m_pumpEvents();
    // The pause lasts as long as m_hold returns true, in steps of 10 ms with events run after
    // each, so that Stop can end it.
    while (!m_stop && m_hold && m_hold()) {
        QThread::msleep(10);
        m_pumpEvents();
    }
    return !m_stop;
}

bool SendControl::keepWaiting()
{
    if (!m_stop) {
        ++m_waiting;
        m_pumpEvents();
        --m_waiting;
    }
    const bool stop = m_stop;
    // Outside a scope the last wait to end clears the flag itself. A nested wait leaves it set, so
    // that the waits around it see the Stop too.
    if (m_depth == 0 && m_waiting == 0)
        m_stop = false;
    return !stop;
}

} // namespace brindle::send
