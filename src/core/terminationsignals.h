#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace brindle::core {

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, a kill, a logout) as a Qt signal on the thread
// that made this object, delivered when its events next run, so that the program can
// end its run the ordinary way. A signal handler may do next to nothing safely: it writes
// the signal's number to a socket that the event loop watches. One object at a time;
// the signals get their previous handling back when it goes.
//
// Only the first signal is delivered as `received`: it begins an orderly ending. A second
// one means the user will not wait for that: it runs the second-signal action instead,
// which must end the process.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // False when the signals could not be caught (they then keep their default effect).
    bool watching() const { return m_notifier != nullptr; }

    // Runs on the second signal (and any later one) with its number, on this object's
    // thread. It should put back what must not outlive the program and end the process
    // at once; should it return, the signal is dropped.
    void setSecondSignalAction(std::function<void(int signalNumber)> action) { m_second = std::move(action); }

    // Windows: the session ends (log off, shut down). The process may be ended as soon as
    // this returns, so the action saves what the ending saves, at once, on this thread.
    void setSessionEndAction(std::function<void()> action) { m_sessionEnd = std::move(action); }
#ifdef Q_OS_WIN
    void deliver(int signalNumber); // from the console's handler, queued to this thread
    void endSession();
#endif

signals:
    void received(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
    std::function<void(int)> m_second;
    std::function<void()> m_sessionEnd;
    int m_count = 0;
};

} // namespace brindle::core
