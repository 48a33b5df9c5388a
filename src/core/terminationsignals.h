#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace brindle::core {

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, a kill, a logout) as a Qt signal on the thread
// that made this object, delivered when its events next run, so that the program can
// end its run the ordinary way. A signal handler may do next to nothing safely: it writes
// the signal's number to a socket that the event loop watches. One object at a time;
// the signals get their previous handling back when it goes.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // False when the signals could not be caught (they then keep their default effect).
    bool watching() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace brindle::core
