#pragma once

#include "protocol.h"

#include <QObject>

#include <optional>

class QLocalServer;

namespace brindle::remote {

class BarRemote;

// Where D-Bus is not (Windows), the same commands go over a local socket, a named pipe
// of the user's own: its name carries the user's name, and only the user may open it.
QString LocalServerName();

// The running bar's end. Each connection carries one request and gets one answer; the
// answer goes out before a send it starts runs, so a caller never waits for the typing.
class LocalRemoteService final : public QObject {
    Q_OBJECT
public:
    explicit LocalRemoteService(BarRemote &bar, QObject *parent = nullptr);
    ~LocalRemoteService() override;

    // False, with the reason, when the name is taken (another bar of the user's) or the
    // socket cannot be made; the bar runs on without it.
    bool publish(QString &error);

private:
    void serve();

    BarRemote &m_bar;
    QLocalServer *m_server = nullptr;
};

// The command line's end, as RunCommandLine (client.h) is on D-Bus.
std::optional<int> RunLocalCommandLine(int argc, char **argv);

} // namespace brindle::remote
