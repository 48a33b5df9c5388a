#include "filebytes.h"
#include "remote/barremote.h"
#include "remote/client.h"
#include "remote/commandline.h"
#include "remote/remoteservice.h"
#include "sendrig.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <unistd.h>

using namespace brindle;
using namespace brindle::testing;
using remote::Invocation;
using remote::Request;

// Lets a Request be a column of a test data table. The macro has to stand at global scope, hence
// the full name.
Q_DECLARE_METATYPE(brindle::remote::Request)

namespace {

// The bar with three buttons in use (a fourth macro is stored but not shown), answering
// on the test's session bus.
struct Bar final {
    // The owner is the user id whose calls the service accepts. The default is this process's own,
    // so Ask is let in; another id makes the same caller a stranger.
    explicit Bar(uint owner = uint(::getuid())) : service(remote, owner)
    {
        // Only positions 1 to 3 count as shown, so macro 4 exists in the table but must not be
        // reachable by number or caption.
        rig.settings.Number = 3;
        const char *macros[][2] = {{"One", "one"}, {"Two", "two"}, {"Three", "three"}, {"Hidden", "hidden"}};
        for (int i = 0; i < 4; ++i)
            rig.macros.at(i + 1) = {QString::fromLatin1(macros[i][0]), QString::fromLatin1(macros[i][1])};
        QString error;
        // The result is kept for the test to check, because a QVERIFY here would leave only the
        // constructor and the test would run on.
        published = service.publish(error);
        if (!published)
            qWarning() << error;
    }

    // Order matters: members are built from top to bottom, remote takes references into rig, and
    // service takes remote.
    SendRig rig;
    bool held = false;
    int pastes = 0;
    // Both lambdas look at this Bar when they are called, so a test may change held after
    // publishing. They also tie the object to its address: a Bar must not be copied or moved.
    remote::BarRemote remote{
        rig.settings, rig.macros, rig.sender, {[this] { return held; }, [this] { ++pastes; }}};
    remote::RemoteService service;
    bool published = false;
};

// Asks as another program on the bus does, letting the bar's events run meanwhile.
remote::Answer Ask(const Request &request)
{
    // A named connection is separate from the shared session bus connection, so the bar sees a
    // different caller. Later calls with the same name get the same connection back.
    QDBusConnection caller =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
    // The call must not block: the bar answers on this very thread and would never get its turn.
    QDBusPendingCall pending = caller.asyncCall(remote::CallFor(request), 10000);
    // Waiting here runs the event loop, which lets the service handle the call. Status -1 marks a
    // timeout and differs from the 0 and 1 that the tests expect.
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
        return {-1, {}, QStringLiteral("no answer")};
    return remote::Interpret(request, pending.reply());
}

// A call as any program of the session may make it, with whatever arguments it likes:
// the error's name, or nothing when it was taken.
QString CallRaw(const QString &method, const QVariantList &arguments)
{
    QDBusConnection caller =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(remote::ServiceName),
                                                       QString::fromLatin1(remote::ObjectPath),
                                                       QString::fromLatin1(remote::InterfaceName), method);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    QDBusPendingCall pending = caller.asyncCall(call, 10000);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
        return QStringLiteral("no answer");
    return pending.reply().type() == QDBusMessage::ErrorMessage ? pending.reply().errorName() : QString();
}

Request Macro(int position)
{
    return {Request::Kind::Macro, position, {}};
}

Request Of(Request::Kind kind, const QString &text = {})
{
    return {kind, 0, text};
}

} // namespace

class RemoteTest final : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("kind");
        QTest::addColumn<Request>("request");
        QTest::addColumn<QString>("error");
        // Kinds travel as int, so the enum needs no metatype of its own.
        const int run = int(Invocation::Kind::RunBar), command = int(Invocation::Kind::Command),
                  wrong = int(Invocation::Kind::UsageError), help = int(Invocation::Kind::Help);
        QTest::newRow("nothing: the bar") << QStringList{} << run << Request{} << QString();
        QTest::newRow("the bar's own option")
            << QStringList{"--backend=x11"} << run << Request{} << QString();
        QTest::newRow("--send N") << QStringList{"--send", "2"} << command << Macro(2) << QString();
        QTest::newRow("--send=N") << QStringList{"--send=12"} << command << Macro(12) << QString();
        // The word after --send-caption is its value even when it starts with a dash.
        QTest::newRow("caption like an option") << QStringList{"--send-caption", "-) hi"} << command
                                                << Of(Request::Kind::Caption, "-) hi") << QString();
        // The path is joined to the caller's folder and tidied: /home/u plus notes/../a.txt gives
        // /home/u/a.txt. A bar running in another folder then still opens the right file.
        QTest::newRow("relative file, from the caller's folder")
            << QStringList{"--file", "notes/../a.txt"} << command << Of(Request::Kind::File, "/home/u/a.txt")
            << QString();
        QTest::newRow("absolute file") << QStringList{"--file=/tmp/b c.txt"} << command
                                       << Of(Request::Kind::File, "/tmp/b c.txt") << QString();
        QTest::newRow("--list") << QStringList{"--list"} << command << Of(Request::Kind::List) << QString();
        // Help is chosen even though a valid command comes before it.
        QTest::newRow("help wins") << QStringList{"--stop", "--help"} << help << Request{} << QString();
        QTest::newRow("button 0") << QStringList{"--send", "0"} << wrong << Request{} << "not \"0\"";
        QTest::newRow("button in words")
            << QStringList{"--send", "two"} << wrong << Request{} << "not \"two\"";
        // Reads as the number 2, yet is refused: a button has to be written in plain digits.
        QTest::newRow("signed button") << QStringList{"--send", "+2"} << wrong << Request{} << "not \"+2\"";
        QTest::newRow("no button") << QStringList{"--send"} << wrong << Request{} << "--send needs a value";
        QTest::newRow("two commands") << QStringList{"--paste", "--stop"} << wrong << Request{}
                                      << "one command at a time: --paste and --stop";
        // The same option is accepted when it stands alone, since it then starts the bar.
        QTest::newRow("a command and the bar's option")
            << QStringList{"--list", "--backend=x11"} << wrong << Request{}
            << "unexpected argument \"--backend=x11\"";
        QTest::newRow("value for a flag")
            << QStringList{"--stop=now"} << wrong << Request{} << "--stop takes no value";
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, kind);
        QFETCH(Request, request);
        QFETCH(QString, error);
        const Invocation got = remote::ParseArguments(arguments, QStringLiteral("/home/u"));
        QVERIFY2(got.error.contains(error), qPrintable(got.error));
        QCOMPARE(int(got.kind), kind);
        // For the other kinds the request column is only a filler.
        if (kind == int(Invocation::Kind::Command))
            QCOMPARE(got.request, request);
    }

    void answersAsTheBarWould_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("pastes");
        const QString lines = m_files.filePath(QStringLiteral("lines.txt"));
        // In the expected keys ~ is Enter, so the macro "two" is typed and then sent off with
        // Enter.
        QTest::newRow("button 2") << Macro(2) << false << QString() << QString() << "two~" << 0;
        QTest::newRow("caption") << Of(Request::Kind::Caption, "Three") << false << QString() << QString()
                                 << "three~" << 0;
        QTest::newRow("caption of a button not shown")
            << Of(Request::Kind::Caption, "Hidden") << false << "no button captioned \"Hidden\"" << QString()
            << QString() << 0;
        // Position 4 holds a macro, so this refusal comes from the number of buttons shown and not
        // from an empty slot.
        QTest::newRow("button past the last")
            << Macro(4) << false << "no button 4: it shows 3" << QString() << QString() << 0;
        QTest::newRow("file") << Of(Request::Kind::File, lines) << false << QString() << QString() << "a~b~"
                              << 0;
        QTest::newRow("paste") << Of(Request::Kind::Paste) << false << QString() << QString() << QString()
                               << 1;
        QTest::newRow("captions") << Of(Request::Kind::List) << false << QString() << "One\nTwo\nThree\n"
                                  << QString() << 0;
        QTest::newRow("a box open: no macro")
            << Macro(1) << true << "close it first" << QString() << QString() << 0;
        QTest::newRow("a box open: no paste")
            << Of(Request::Kind::Paste) << true << "close it first" << QString() << QString() << 0;
        // Listing types nothing, so an open box does not stand in its way.
        QTest::newRow("a box open: captions still")
            << Of(Request::Kind::List) << true << QString() << "One\nTwo\nThree\n"
            << QString() << 0;
    }
    void answersAsTheBarWould()
    {
        QFETCH(Request, request);
        QFETCH(bool, held);
        QFETCH(QString, error);
        QFETCH(QString, output);
        QFETCH(QString, typed);
        QFETCH(int, pastes);
        Bar bar;
        QVERIFY(bar.published);
        bar.held = held;
        const remote::Answer answer = Ask(request);
        QVERIFY2(answer.error.contains(error), qPrintable(answer.error));
        // A row that expects an error expects status 1 with it; the others expect 0.
        QCOMPARE(answer.status, error.isEmpty() ? 0 : 1);
        QCOMPARE(answer.output, output);
        QCOMPARE(bar.rig.typed(), describeKeys(typed));
        QCOMPARE(bar.pastes, pastes);
    }

    // While a key string is typed, its chunks let events in: nothing else may type then,
    // and a stop ends it there.
    void aKeyStringBeingTypedTakesOnlyAStop()
    {
        Bar bar;
        QVERIFY(bar.published);
        // Longer than one chunk, so that the sender has to pause midway and onPump gets to run.
        bar.rig.macros.at(1).text = QString(2000, u'x');
        QList<remote::Answer> answers;
        // Asks once, at the first pause. Stop goes last so that the three refusals are gathered
        // while the key string is still under way.
        bar.rig.onPump = [&] {
            if (!answers.isEmpty())
                return;
            answers << Ask(Macro(2))
                    << Ask(Of(Request::Kind::File, m_files.filePath(QStringLiteral("lines.txt"))))
                    << Ask(Of(Request::Kind::Paste)) << Ask(Of(Request::Kind::Stop));
        };
        // Started directly and not over the bus; it returns only after the pauses, so the answers
        // are complete below.
        bar.rig.sender.SendMacro(1);
        QCOMPARE(answers.size(), 4);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(answers[i].status, 1);
            QVERIFY2(answers[i].error.contains("typing already"), qPrintable(answers[i].error));
        }
        QCOMPARE(answers[3].status, 0);
        QCOMPARE(bar.pastes, 0);
        // Just the first chunk was typed: the stop dropped the rest of the 2000 characters, and no
        // refused request left a key.
        QCOMPARE(bar.rig.typed(), describeKeys(QString(send::KeystrokeSender::ChunkActions, u'x')));
    }

    // Between the lines of a file a macro may type, as a click may; another file may not,
    // nor a macro that types a file.
    void betweenTheLinesOfAFileOnlyMacros()
    {
        Bar bar;
        QVERIFY(bar.published);
        QByteArray text;
        // The rig pauses after every fifth line, so seven lines give one pause with two lines
        // still to come.
        for (int i = 1; i <= 7; ++i)
            text += "l" + QByteArray::number(i) + "\n";
        const QString file = WriteFile(QStringLiteral("seven.txt"), text);
        bar.rig.macros.at(3).text = QStringLiteral("FILE:") + file;
        QList<remote::Answer> answers;
        bar.rig.onPump = [&] {
            // The accepted macro is asked for last, when answers is no longer empty, so a pause
            // during it could not start a second round.
            if (answers.isEmpty())
                answers << Ask(Of(Request::Kind::File, file)) << Ask(Macro(3)) << Ask(Macro(2));
        };
        QVERIFY(bar.rig.sender.SendTextFile(file));
        QCOMPARE(answers.size(), 3);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(answers[i].status, 1);
            QVERIFY2(answers[i].error.contains("typing a file already"), qPrintable(answers[i].error));
        }
        QCOMPARE(answers[2].status, 0);
        // "two" lands between l5 and l6, where the pause was, and the file then goes on to its
        // end.
        QCOMPARE(bar.rig.typed(), describeKeys(QStringLiteral("l1~l2~l3~l4~l5~two~l6~l7~")));
    }

    // Any program of the session can call the bus directly, with values the command line
    // never sends. Each is refused by name, also in a file's pause, and the bar lives on.
    void argumentsNoButtonTakesAreRefused_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QString>("error");
        const QString noButton = QString::fromLatin1(remote::errors::NoSuchButton);
        const QString invalid = QString::fromLatin1(remote::errors::InvalidArgument);
        const struct {
            const char *name;
            const char *method;
            QVariant argument;
            const QString &error;
        } cases[] = {
            {"button 0", "SendMacro", 0, noButton},
            {"button -5", "SendMacro", -5, noButton},
            {"lowest int", "SendMacro", std::numeric_limits<int>::min(), noButton},
            {"highest int", "SendMacro", std::numeric_limits<int>::max(), noButton},
            {"empty path", "SendFile", QString(), invalid},
            {"relative path", "SendFile", QStringLiteral("lines.txt"), invalid},
            {"dot path", "SendFile", QStringLiteral("./lines.txt"), invalid},
            {"path past the system's limit", "SendFile", QString(u'/') + QString(5000, u'a'), invalid},
            {"caption past its bound", "SendCaption", QString(remote::MaxCaptionChars + 1, u'c'), invalid},
        };
        for (const auto &c : cases) {
            QTest::newRow(c.name) << QString::fromLatin1(c.method) << c.argument << c.error;
            QTest::addRow("%s, in a file's pause", c.name)
                << QString::fromLatin1(c.method) << c.argument << c.error;
        }
    }
    void argumentsNoButtonTakesAreRefused()
    {
        QFETCH(QString, method);
        QFETCH(QVariant, argument);
        QFETCH(QString, error);
        const bool inPause = QByteArray(QTest::currentDataTag()).endsWith("pause");
        Bar bar;
        QVERIFY(bar.published);
        QString got = QStringLiteral("not asked");
        if (inPause) {
            bar.rig.onPump = [&] {
                if (got == QLatin1String("not asked"))
                    got = CallRaw(method, {argument});
            };
            QVERIFY(bar.rig.sender.SendTextFile(WriteFile(QStringLiteral("six.txt"), "1\n2\n3\n4\n5\n6\n")));
        } else {
            got = CallRaw(method, {argument});
        }
        QCOMPARE(got, error);
        QCOMPARE(bar.rig.typed(), describeKeys(inPause ? QStringLiteral("1~2~3~4~5~6~") : QString()));
        // Still there, and still taking what it takes.
        QCOMPARE(Ask(Macro(2)).status, 0);
    }

    void callerOfAnotherUserIsTurnedAway()
    {
        Bar bar(uint(::getuid()) + 1);
        QVERIFY(bar.published);
        // List is tried as well, to show that even a request that types nothing is refused.
        for (const Request &request : {Macro(1), Of(Request::Kind::List)}) {
            const remote::Answer answer = Ask(request);
            QCOMPARE(answer.status, 1);
            QVERIFY2(answer.error.contains("its own user only"), qPrintable(answer.error));
            QCOMPARE(answer.output, QString());
        }
        QCOMPARE(bar.rig.typed(), QString());
    }

    void noBarRunningIsSaidSo()
    {
        // No Bar exists here, so the status 1 comes from Interpret reading a failed call, not from
        // Ask's own timeout.
        const remote::Answer answer = Ask(Macro(1));
        QCOMPARE(answer.status, 1);
        QVERIFY2(answer.error.contains("not running"), qPrintable(answer.error));
    }

    // Qt Test runs this before the other tests, so their rows can name lines.txt.
    void initTestCase() { WriteFile(QStringLiteral("lines.txt"), "a\nb\n"); }

private:
    QString WriteFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_files.filePath(name);
        brindle::testing::WriteAll(path, content);
        return path;
    }

    QTemporaryDir m_files;
};

// The core application supplies the event loop that D-Bus needs, without a display.
QTEST_GUILESS_MAIN(RemoteTest)
#include "tst_remote.moc"
