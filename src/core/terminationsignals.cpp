#include "terminationsignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcSignals, "brindle.core.signals", QtWarningMsg)

namespace brindle::core {

#ifdef Q_OS_UNIX

namespace {

constexpr std::array<int, 3> Watched = {SIGINT, SIGTERM, SIGHUP};

// The socket pair: the handler writes to [1], the event loop reads [0].
int g_fds[2] = {-1, -1};
struct sigaction g_previous[Watched.size()];

extern "C" void onTerminationSignal(int signalNumber)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: should the socket ever be full, a signal is already waiting there.
    [[maybe_unused]] const ssize_t written = ::write(g_fds[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_fds[0] >= 0) {
        qCWarning(lcSignals) << "termination signals are watched already";
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        qCWarning(lcSignals) << "no socket pair for termination signals:" << strerror(errno);
        g_fds[0] = g_fds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Calls that a signal interrupts go on: the event loop, not the handler, ends the run.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < Watched.size(); ++i)
        ::sigaction(Watched[i], &action, &g_previous[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    for (std::size_t i = 0; i < Watched.size(); ++i)
        ::sigaction(Watched[i], &g_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void TerminationSignals::readSignals()
{
    unsigned char byte = 0;
    while (::read(g_fds[0], &byte, 1) == 1) {
        if (++m_count > 1) {
            qCInfo(lcSignals) << "signal" << int(byte) << "received again: ending at once";
            if (m_second)
                m_second(int(byte));
            continue;
        }
        qCInfo(lcSignals) << "signal" << int(byte) << "received: ending the run";
        emit received(int(byte));
    }
}

#else

// Elsewhere the system ends the program its own way; nothing is watched.
TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {}
TerminationSignals::~TerminationSignals() = default;
void TerminationSignals::readSignals() {}

#endif

} // namespace brindle::core
