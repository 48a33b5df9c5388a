#pragma once

#include "protocol.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>
#include <QStringList>

namespace brindle::remote {

class BarRemote;

// The running bar on the user's session bus. Every call is answered from the event loop
// and never waited on: the caller's user is asked of the bus without blocking, the answer
// goes out as soon as the bar has taken or refused the request, and only then does a send
// run, so a caller never waits for the typing and the bar never waits for the bus.
class RemoteService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.brindledeck.BrindleDeck.Bar")

public:
    // Only callers running as `owner` are served: the session bus is the user's own, and
    // anything else on it has no business typing for them.
    explicit RemoteService(BarRemote &bar, uint owner, QObject *parent = nullptr);
    ~RemoteService() override;

    // Takes the service's name on the session bus. False, with the reason, when there is
    // no session bus or the name is taken; the bar runs on without it.
    bool publish(QString &error);

public slots:
    Q_SCRIPTABLE void SendMacro(int position);
    Q_SCRIPTABLE void SendCaption(const QString &caption);
    Q_SCRIPTABLE void SendFile(const QString &path);
    Q_SCRIPTABLE void Paste();
    Q_SCRIPTABLE void Stop();
    Q_SCRIPTABLE QStringList ListCaptions();

private:
    // Answers the call being handled later, once the caller's user is known.
    void answer(const Request &request);
    void answerAs(const Request &request, const QDBusMessage &call, QDBusConnection bus,
                  const QDBusPendingCall &user);

    BarRemote &m_bar;
    uint m_owner;
    bool m_published = false;
};

} // namespace brindle::remote
