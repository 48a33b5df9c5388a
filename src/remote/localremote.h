#pragma once

#include "protocol.h"

#include <QObject>
#include <QStringList>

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
    explicit LocalRemoteService(BarRemote &bar, QString name = LocalServerName(), QObject *parent = nullptr);
    ~LocalRemoteService() override;

    // False, with the reason, when the name is taken (another bar of the user's) or the
    // socket cannot be made; the bar runs on without it.
    bool publish(QString &error);

private:
    void serve();

    BarRemote &m_bar;
    QString m_name;
    QLocalServer *m_server = nullptr;
};

// The bar's answer to one request: taken (no error), or the error's name and its words.
struct LocalAnswer final {
    QString error, message;
    QStringList captions; // List
};

// Asks the bar that answers on `name`; blocks for at most `timeoutMs` and needs no event
// loop. Nothing, with the reason in `why`, when no bar answers.
std::optional<LocalAnswer> AskLocalBar(const Request &request, const QString &name, int timeoutMs,
                                       QString &why);

// The command line's end, as RunCommandLine (client.h) is on D-Bus.
std::optional<int> RunLocalCommandLine(int argc, char **argv);

} // namespace brindle::remote
