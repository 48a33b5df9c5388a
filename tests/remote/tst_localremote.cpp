// The command line's commands over a local socket, as Windows has them instead of D-Bus:
// the same answers as the bar gives on the bus, and what is no request of ours is dropped.

#include "remote/barremote.h"
#include "remote/localremote.h"
#include "sendrig.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QLocalSocket>
#include <QTest>

#include <atomic>
#include <thread>

using namespace brindle;
using namespace brindle::testing;
using remote::Request;

Q_DECLARE_METATYPE(brindle::remote::Request)

namespace {

QString ServerName()
{
    return QStringLiteral("brindle-test-%1").arg(QCoreApplication::applicationPid());
}

// The bar with three buttons in use (a fourth macro is stored but not shown).
struct Bar final {
    Bar()
    {
        rig.settings.Number = 3;
        const char *macros[][2] = {{"One", "one"}, {"Two", "two"}, {"Three", "three"}, {"Hidden", "hidden"}};
        for (int i = 0; i < 4; ++i)
            rig.macros.at(i + 1) = {QString::fromLatin1(macros[i][0]), QString::fromLatin1(macros[i][1])};
        QString error;
        published = service.publish(error);
        if (!published)
            qWarning() << error;
    }

    SendRig rig;
    bool held = false;
    remote::BarRemote remote{rig.settings, rig.macros, rig.sender, {[this] { return held; }, [] {}}};
    remote::LocalRemoteService service{remote, ServerName()};
    bool published = false;
};

// Asks as the command line does, from a thread of its own, while the bar's events run.
std::optional<remote::LocalAnswer> Ask(const Request &request, QString &why)
{
    std::optional<remote::LocalAnswer> answer;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        answer = remote::AskLocalBar(request, ServerName(), 5000, why);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done.load(); }, 10000))
        why = QStringLiteral("the caller never returned");
    caller.join();
    return answer;
}

} // namespace

class LocalRemoteTest final : public QObject {
    Q_OBJECT

private slots:
    void answersAsTheBarWould_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("typed");
        QTest::newRow("button 2") << Request{Request::Kind::Macro, 2, {}} << false << QString()
                                  << QStringList() << "two~";
        QTest::newRow("caption") << Request{Request::Kind::Caption, 0, "Three"} << false << QString()
                                 << QStringList() << "three~";
        QTest::newRow("caption of a button not shown")
            << Request{Request::Kind::Caption, 0, "Hidden"} << false << "no button captioned \"Hidden\""
            << QStringList() << QString();
        QTest::newRow("button past the last") << Request{Request::Kind::Macro, 4, {}} << false
                                              << "no button 4: it shows 3" << QStringList() << QString();
        QTest::newRow("captions") << Request{Request::Kind::List, 0, {}} << false << QString()
                                  << QStringList{"One", "Two", "Three"} << QString();
        QTest::newRow("a box open: no macro")
            << Request{Request::Kind::Macro, 1, {}} << true << "close it first" << QStringList() << QString();
    }
    void answersAsTheBarWould()
    {
        QFETCH(Request, request);
        QFETCH(bool, held);
        QFETCH(QString, message);
        QFETCH(QStringList, captions);
        QFETCH(QString, typed);
        Bar bar;
        QVERIFY(bar.published);
        bar.held = held;
        QString why;
        const std::optional<remote::LocalAnswer> answer = Ask(request, why);
        QVERIFY2(answer, qPrintable(why));
        QCOMPARE(answer->error.isEmpty(), message.isEmpty());
        QVERIFY2(answer->message.contains(message), qPrintable(answer->message));
        QCOMPARE(answer->captions, captions);
        // The send runs once the answer has gone.
        QTRY_COMPARE(bar.rig.typed(), describeKeys(typed));
    }

    // Bytes that are no request of ours: the connection is dropped, nothing is typed, and
    // the next caller is served.
    void whatIsNoRequestIsDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray badKind;
        {
            QByteArray payload;
            QDataStream out(&payload, QIODevice::WriteOnly);
            out << qint32(99) << qint32(1) << QString();
            QDataStream framed(&badKind, QIODevice::WriteOnly);
            framed << payload;
        }
        QTest::newRow("a kind we do not have") << badKind;
        QTest::newRow("too long") << QByteArray(70 * 1024, 'x');
    }
    void whatIsNoRequestIsDropped()
    {
        QFETCH(QByteArray, bytes);
        Bar bar;
        QVERIFY(bar.published);
        std::atomic<bool> closed{false};
        std::thread caller([&] {
            QLocalSocket socket;
            socket.connectToServer(ServerName());
            if (socket.waitForConnected(5000)) {
                socket.write(bytes);
                socket.waitForBytesWritten(5000);
                // Dropped, not answered.
                closed =
                    (socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(5000)) &&
                    socket.bytesAvailable() == 0;
            }
        });
        const bool finished = QTest::qWaitFor([&] { return closed.load(); }, 6000);
        caller.join();
        QVERIFY(finished && closed);
        QCOMPARE(bar.rig.typed(), QString());
        QString why;
        QVERIFY2(Ask({Request::Kind::Macro, 1, {}}, why), qPrintable(why));
        QTRY_COMPARE(bar.rig.typed(), describeKeys(QStringLiteral("one~")));
    }

    void oneBarANameAndNoneIsSaidSo()
    {
        QString why;
        QVERIFY(!Ask({Request::Kind::List, 0, {}}, why));
        QVERIFY2(why.contains(QLatin1String("not running")), qPrintable(why));
        Bar first;
        QVERIFY(first.published);
        SendRig rig;
        remote::BarRemote other(rig.settings, rig.macros, rig.sender, {[] { return false; }, [] {}});
        remote::LocalRemoteService second(other, ServerName());
        QString error;
        QVERIFY(!second.publish(error));
        QVERIFY2(error.contains(QLatin1String("another Brindle Deck")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(LocalRemoteTest)
#include "tst_localremote.moc"
