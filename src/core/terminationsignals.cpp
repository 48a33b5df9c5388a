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
#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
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

#elif defined(Q_OS_WIN)

namespace {

TerminationSignals *g_instance = nullptr;
// Set once the program is done with its ending: a closed console gives the handler only
// a few seconds before Windows ends the process.
HANDLE g_ended = nullptr;

// Windows' console events as the signals they stand for: Ctrl+C and Ctrl+Break as SIGINT,
// the console closed, the user logging off and the system shutting down as SIGHUP and SIGTERM.
int SignalOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return 2;
    case CTRL_CLOSE_EVENT:
        return 1;
    default:
        return 15;
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    TerminationSignals *instance = g_instance;
    if (!instance)
        return FALSE;
    const int number = SignalOf(event);
    QMetaObject::invokeMethod(
        instance, [instance, number] { instance->deliver(number); }, Qt::QueuedConnection);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // The process ends when this returns: wait for the ending to be over.
    WaitForSingleObject(g_ended, 4500);
    return TRUE;
}

// The session's end comes to the top-level windows: WM_QUERYENDSESSION asks, and once
// WM_ENDSESSION returns the process may be ended at any moment, so the ending runs there.
class SessionEndFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override
    {
        if (type != "windows_generic_MSG" || !g_instance)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            *result = TRUE;
            return true;
        }
        if (msg->message == WM_ENDSESSION && msg->wParam) {
            g_instance->endSession();
            *result = 0;
            return true;
        }
        return false;
    }
};
SessionEndFilter g_sessionEnd;

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_instance) {
        qCWarning(lcSignals) << "termination signals are watched already";
        return;
    }
    g_instance = this;
    g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(&g_sessionEnd);
}

TerminationSignals::~TerminationSignals()
{
    if (g_instance != this)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(&g_sessionEnd);
    g_instance = nullptr;
    SetEvent(g_ended);
}

void TerminationSignals::deliver(int signalNumber)
{
    if (++m_count > 1) {
        if (m_second)
            m_second(signalNumber);
        return;
    }
    emit received(signalNumber);
}

void TerminationSignals::endSession()
{
    ++m_count;
    if (m_sessionEnd)
        m_sessionEnd();
}

void TerminationSignals::readSignals() {}

#else

// Elsewhere the system ends the program its own way; nothing is watched.
TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {}
TerminationSignals::~TerminationSignals() = default;
void TerminationSignals::readSignals() {}

#endif

} // namespace brindle::core
