/*
 * Puts the bar's commands on the session bus and answers them in two stages. Each slot packs its
 * arguments into a Request and hands it to answer(), which holds back the reply and asks the bus
 * for the caller's user id. When that arrives, answerAs() compares it with m_owner, lets the bar
 * check the request, replies, and then runs it. An error reply ends the path at the stage that
 * failed.
 */
#include "remoteservice.h"

#include "barremote.h"
#include "log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace brindle::remote {

RemoteService::RemoteService(BarRemote &bar, uint owner, QObject *parent)
    : QObject(parent), m_bar(bar), m_owner(owner)
{
}

RemoteService::~RemoteService()
{
    // Without a successful publish() there is nothing to withdraw: a failed one has already undone
    // its own steps.
    if (!m_published)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The reverse of publish(): the name goes first, so that it never points at a missing object.
    bus.unregisterService(QString::fromLatin1(ServiceName));
    bus.unregisterObject(QString::fromLatin1(ObjectPath));
}

bool RemoteService::publish(QString &error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        error = QStringLiteral("no session bus (%1)").arg(bus.lastError().message());
        return false;
    }
    // The object first: a caller that sees the name finds it there.
    if (!bus.registerObject(QString::fromLatin1(ObjectPath), this, QDBusConnection::ExportScriptableSlots)) {
        error = QStringLiteral("cannot register %1 on the session bus").arg(QLatin1String(ObjectPath));
        return false;
    }
    if (!bus.registerService(QString::fromLatin1(ServiceName))) {
        error = QStringLiteral("the name %1 is taken on the session bus (%2)")
                    .arg(QLatin1String(ServiceName), bus.lastError().message());
        // Undone here because m_published stays false, and the destructor then leaves the bus
        // alone.
        bus.unregisterObject(QString::fromLatin1(ObjectPath));
        return false;
    }
    m_published = true;
    return true;
}

void RemoteService::SendMacro(int position)
{
    // The number is passed on as it came, zero and negatives included; m_bar.check() rules on it
    // later.
    answer({Request::Kind::Macro, position, {}});
}

void RemoteService::SendCaption(const QString &caption)
{
    answer({Request::Kind::Caption, 0, caption});
}

void RemoteService::SendFile(const QString &path)
{
    answer({Request::Kind::File, 0, path});
}

void RemoteService::Paste()
{
    answer({Request::Kind::Paste, 0, {}});
}

void RemoteService::Stop()
{
    answer({Request::Kind::Stop, 0, {}});
}

QStringList RemoteService::ListCaptions()
{
    answer({Request::Kind::List, 0, {}});
    return {}; // the answer goes out later
}

void RemoteService::answer(const Request &request)
{
    // Must be set while the slot still runs: otherwise Qt sends the slot's return value as the
    // reply, and the caller would get an empty result before any check.
    setDelayedReply(true);
    // The message and connection can be read only during the call, so copies are kept for the
    // later reply.
    const QDBusMessage call = message();
    const QDBusConnection bus = connection();
    const QDBusPendingCall user =
        bus.interface()->asyncCall(QStringLiteral("GetConnectionUnixUser"), call.service());
    auto *watcher = new QDBusPendingCallWatcher(user, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, call, bus](QDBusPendingCallWatcher *w) {
                // The watcher goes once a send it runs is over: this code is its own.
                answerAs(request, call, bus, *w);
                w->deleteLater();
            });
}

void RemoteService::answerAs(const Request &request, const QDBusMessage &call, QDBusConnection bus,
                             const QDBusPendingCall &user)
{
    const QDBusPendingReply<uint> uid = user;
    // A failed lookup counts as a refusal, for instance when the caller has already left the bus.
    // With an owner of 1000, a caller with uid 1001 is turned away before the bar sees the
    // request.
    if (uid.isError() || uid.value() != m_owner) {
        qCWarning(lcRemote).noquote()
            << "refused a call from" << call.service() << "of another user:"
            << (uid.isError() ? uid.error().message() : QStringLiteral("uid %1").arg(uid.value()));
        bus.send(
            call.createErrorReply(QString::fromLatin1(errors::AccessDenied),
                                  QStringLiteral("Brindle Deck takes commands from its own user only.")));
        return;
    }
    const Verdict verdict = m_bar.check(request);
    if (!verdict.accepted()) {
        bus.send(call.createErrorReply(verdict.error, verdict.message));
        return;
    }
    QDBusMessage reply = call.createReply();
    // Only a list carries data. For the others an empty reply means accepted, not finished: a
    // failure while typing no longer reaches the caller.
    if (request.kind == Request::Kind::List)
        reply << m_bar.captions();
    bus.send(reply);
    // Nothing has let events in since the check: the request runs by the rules it was taken
    // under.
    m_bar.run(verdict.request);
}

} // namespace brindle::remote
