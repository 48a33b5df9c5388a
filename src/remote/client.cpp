#include "client.h"

#include "commandline.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace brindle::remote {

namespace {

// The bar answers from its event loop before it types anything, so an answer that takes
// this long will not come.
constexpr int AnswerTimeoutMs = 10000;

void Print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

// A file the bar could not type, said here rather than not at all: the bar skips such a
// file quietly, as it does one chosen in its dialog that has gone meanwhile. A pipe or a
// device is no file to type: reading one may wait for ever.
QString UnreadableFile(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("there is no file %1").arg(path);
    if (file.isDir())
        return QStringLiteral("%1 is a folder, not a text file").arg(path);
    if (!file.isFile())
        return QStringLiteral("%1 is no regular file (a pipe or a device, say), so nothing types it")
            .arg(path);
    if (!file.isReadable())
        return QStringLiteral("cannot read %1").arg(path);
    return {};
}

} // namespace

QDBusMessage CallFor(const Request &request)
{
    auto call = [](const char *method) {
        return QDBusMessage::createMethodCall(
            QString::fromLatin1(ServiceName), QString::fromLatin1(ObjectPath),
            QString::fromLatin1(InterfaceName), QString::fromLatin1(method));
    };
    QDBusMessage message;
    switch (request.kind) {
    case Request::Kind::Macro:
        message = call("SendMacro");
        message << request.position;
        break;
    case Request::Kind::Caption:
        message = call("SendCaption");
        message << request.text;
        break;
    case Request::Kind::File:
        message = call("SendFile");
        message << request.text;
        break;
    case Request::Kind::Paste:
        message = call("Paste");
        break;
    case Request::Kind::Stop:
        message = call("Stop");
        break;
    case Request::Kind::List:
        message = call("ListCaptions");
        break;
    }
    // A bar that is not running is said so, never started by the bus.
    message.setAutoStartService(false);
    return message;
}

Answer Interpret(const Request &request, const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage) {
        Answer answer;
        if (request.kind == Request::Kind::List)
            for (const QString &caption : reply.arguments().value(0).toStringList())
                answer.output += caption + u'\n';
        return answer;
    }
    const QString name = reply.errorName();
    const QString message = reply.errorMessage();
    Answer answer{1, {}, {}};
    if (name.startsWith(QLatin1String("org.brindledeck.")) || name == QLatin1String(errors::AccessDenied)) {
        answer.error = message;
        return answer;
    }
    // Asked not to start a program for the name, the bus says it has no owner.
    const bool noOwner = name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    switch (noOwner ? QDBusError::ServiceUnknown : QDBusError(reply).type()) {
    case QDBusError::ServiceUnknown:
        answer.error = QStringLiteral("Brindle Deck is not running in this session (nothing answers as %1 on "
                                      "the session bus).")
                           .arg(QLatin1String(ServiceName));
        break;
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected:
        answer.error = QStringLiteral("Brindle Deck did not answer (%1).").arg(message);
        break;
    default:
        answer.error = QStringLiteral("Brindle Deck did not take the command: %1 (%2).").arg(message, name);
        break;
    }
    return answer;
}

std::optional<int> RunCommandLine(int argc, char **argv)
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

    // The bus connection's thread stops only as the program's statics go, and may still be
    // reading messages then. The registry of the types it reads them into must outlive it:
    // registering one first makes the registry before the thread's owner, so it goes after
    // it. Without this, about one run in three ended with warnings on standard error.
    qRegisterMetaType<QDBusMessage>();
    QCoreApplication app(argc, argv); // the bus connection needs one
    QDBusConnection bus = QDBusConnection::sessionBus();
    Answer answer;
    if (bus.isConnected())
        answer = Interpret(request, bus.call(CallFor(request), QDBus::Block, AnswerTimeoutMs));
    else
        answer = {1,
                  {},
                  QStringLiteral("cannot reach the session bus, where a running Brindle Deck answers (%1)")
                      .arg(bus.lastError().message())};
    Print(stdout, answer.output);
    if (!answer.error.isEmpty())
        Print(stderr, QStringLiteral("brindledeck: %1\n").arg(answer.error));
    return answer.status;
}

} // namespace brindle::remote
