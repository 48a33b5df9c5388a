#include "localremote.h"

#include "barremote.h"
#include "commandline.h"
#include "log.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cstdio>

namespace brindle::remote {

namespace {

// The bar answers from its event loop before it types anything, so an answer that takes
// this long will not come.
constexpr int AnswerTimeoutMs = 10000;
// A request is a few hundred bytes at most; anything longer is no caller of ours.
constexpr qint64 MaxRequestBytes = 64 * 1024;

void Print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

QByteArray Encode(const Request &r)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_2);
    out << qint32(r.kind) << qint32(r.position) << r.text;
    return bytes;
}

std::optional<Request> Decode(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_2);
    qint32 kind = 0, position = 0;
    Request r;
    in >> kind >> position >> r.text;
    if (in.status() != QDataStream::Ok || kind < 0 || kind > qint32(Request::Kind::List))
        return std::nullopt;
    r.kind = Request::Kind(kind);
    r.position = position;
    return r;
}

// A length in front of each message: the pipe keeps no message boundaries.
void WriteFramed(QLocalSocket &socket, const QByteArray &payload)
{
    QByteArray framed;
    QDataStream out(&framed, QIODevice::WriteOnly);
    out << payload;
    socket.write(framed);
}

// The whole message once it is there; nothing while it is not.
std::optional<QByteArray> ReadFramed(QLocalSocket &socket)
{
    if (socket.bytesAvailable() < 4)
        return std::nullopt;
    QDataStream in(&socket);
    in.startTransaction();
    QByteArray payload;
    in >> payload;
    if (!in.commitTransaction())
        return std::nullopt;
    return payload;
}

QString UnreadableFile(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("there is no file %1").arg(path);
    if (file.isDir())
        return QStringLiteral("%1 is a folder, not a text file").arg(path);
    if (!file.isReadable())
        return QStringLiteral("cannot read %1").arg(path);
    return {};
}

} // namespace

QString LocalServerName()
{
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    return QStringLiteral("BrindleDeck-") + user;
}

LocalRemoteService::LocalRemoteService(BarRemote &bar, QString name, QObject *parent)
    : QObject(parent), m_bar(bar), m_name(std::move(name))
{
}

LocalRemoteService::~LocalRemoteService() = default;

bool LocalRemoteService::publish(QString &error)
{
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A bar of the same user answers already: a second would take the other's commands.
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(200)) {
        error = QStringLiteral("another Brindle Deck of this user answers on %1").arg(m_name);
        delete server;
        return false;
    }
    // A name left by a bar that died (a socket file, where there are such) is no bar.
    QLocalServer::removeServer(m_name);
    if (!server->listen(m_name)) {
        error = QStringLiteral("cannot listen on %1 (%2)").arg(m_name, server->errorString());
        delete server;
        return false;
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, &LocalRemoteService::serve);
    return true;
}

void LocalRemoteService::serve()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > MaxRequestBytes) {
                socket->abort();
                return;
            }
            const std::optional<QByteArray> payload = ReadFramed(*socket);
            if (!payload)
                return;
            disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
            const std::optional<Request> request = Decode(*payload);
            if (!request) {
                qCWarning(lcRemote) << "refused a request that is none of ours";
                socket->abort();
                return;
            }
            const Verdict verdict = m_bar.check(*request);
            QByteArray answer;
            QDataStream out(&answer, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_2);
            out << verdict.error << verdict.message
                << (verdict.accepted() && request->kind == Request::Kind::List ? m_bar.captions()
                                                                               : QStringList());
            WriteFramed(*socket, answer);
            socket->flush();
            socket->disconnectFromServer();
            // Nothing has let events in since the check: the request runs by the rules it
            // was taken under.
            if (verdict.accepted())
                m_bar.run(verdict.request);
        });
    }
}

std::optional<LocalAnswer> AskLocalBar(const Request &request, const QString &name, int timeoutMs,
                                       QString &why)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) {
        why = QStringLiteral("Brindle Deck is not running for this user (nothing answers on %1).").arg(name);
        return std::nullopt;
    }
    WriteFramed(socket, Encode(request));
    socket.flush();
    std::optional<QByteArray> payload;
    while (!(payload = ReadFramed(socket)))
        if (!socket.waitForReadyRead(timeoutMs)) {
            why = QStringLiteral("Brindle Deck did not answer.");
            return std::nullopt;
        }
    QDataStream in(*payload);
    in.setVersion(QDataStream::Qt_6_2);
    LocalAnswer answer;
    in >> answer.error >> answer.message >> answer.captions;
    if (in.status() != QDataStream::Ok) {
        why = QStringLiteral("Brindle Deck's answer could not be read.");
        return std::nullopt;
    }
    return answer;
}

std::optional<int> RunLocalCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Invocation invocation = ParseArguments(arguments, QDir::currentPath());
    switch (invocation.kind) {
    case Invocation::Kind::RunBar:
        return std::nullopt;
    case Invocation::Kind::Help:
        Print(stdout, HelpText());
        return 0;
    case Invocation::Kind::UsageError:
        Print(stderr, QStringLiteral("brindledeck: %1\n").arg(invocation.error));
        return 2;
    case Invocation::Kind::Command:
        break;
    }
    const Request &request = invocation.request;
    if (request.kind == Request::Kind::File) {
        const QString unreadable = UnreadableFile(request.text);
        if (!unreadable.isEmpty()) {
            Print(stderr, QStringLiteral("brindledeck: %1\n").arg(unreadable));
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    QString why;
    const std::optional<LocalAnswer> answer = AskLocalBar(request, LocalServerName(), AnswerTimeoutMs, why);
    if (!answer) {
        Print(stderr, QStringLiteral("brindledeck: %1\n").arg(why));
        return 1;
    }
    const QString &error = answer->error, &message = answer->message;
    const QStringList &captions = answer->captions;
    if (!error.isEmpty()) {
        Print(stderr, QStringLiteral("brindledeck: %1\n").arg(message));
        return 1;
    }
    for (const QString &caption : captions)
        Print(stdout, caption + u'\n');
    return 0;
}

} // namespace brindle::remote
