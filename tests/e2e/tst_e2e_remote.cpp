// The running program driven from the command line (`brindledeck --send 2`), as a key the
// desktop binds to a command drives it: on X11 (Xvfb with openbox) and, built with
// BRINDLE_REMOTE_ON_SWAY, as a native Wayland client under a headless sway. Each run has a
// session bus of its own (dbus-run-session).

#include "appdriver.h"
#include "filebytes.h"

#ifdef BRINDLE_REMOTE_ON_SWAY
#include "swayprobe.h"
#else
#include <QClipboard>
#include <QGuiApplication>
#endif

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace brindle::e2e;
using brindle::testing::ReadAll;

namespace {

const QString ChatTitle = QStringLiteral("Chat Target");

// Long enough for keys still on their way to have arrived; used only where nothing may come.
constexpr int SettleMs = 1000;

// The window the macros go to, recording what it is typed.
class Chat final {
public:
#ifdef BRINDLE_REMOTE_ON_SWAY
    bool ready()
    {
        return m_target.start();
    }
    QString text() const
    {
        return m_target.text();
    }
    bool waitForText(const QString &expected) const
    {
        return m_target.waitForText(expected) == expected;
    }

private:
    // foot running cat: it records each line as it comes, where the Qt window writes its
    // whole text each time and falls far behind a long file.
    sway::RecordingTarget m_target{sway::RecordingTarget::Foot, ChatTitle};
#else
    bool ready() const
    {
        return m_target.ready();
    }
    QString text() const
    {
        return m_target.received();
    }
    bool waitForText(const QString &expected) const
    {
        return m_target.waitForText(expected);
    }

private:
    Target m_target{Target::Kind::Xlib, ChatTitle};
#endif
};

struct Result final {
    int status = -1;
    QString out, err;
};

// The program started with `arguments` as a hotkey tool starts it, from `workDir`.
Result Brindle(const Profile &profile, const QStringList &arguments, const QString &workDir = {})
{
    QProcess client;
    client.setProcessEnvironment(profile.environment());
    client.setWorkingDirectory(workDir.isEmpty() ? profile.workDir() : workDir);
    client.start(QStringLiteral(BRINDLE_APP), arguments);
    if (!client.waitForFinished(20000)) {
        client.kill();
        client.waitForFinished();
        return {};
    }
    return {client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1,
            QString::fromLocal8Bit(client.readAllStandardOutput()),
            QString::fromLocal8Bit(client.readAllStandardError())};
}

// Starts the bar and waits until it answers on the bus.
bool StartBar(App &app, const Profile &profile)
{
    app.start();
    return WaitFor([&] { return !app.running() || Brindle(profile, {"--list"}).status == 0; }, 20000) &&
           app.running();
}

QString Describe(const Result &r)
{
    return QStringLiteral("status %1, out \"%2\", err \"%3\"").arg(r.status).arg(r.out, r.err);
}

} // namespace

class RemoteE2E final : public QObject {
    Q_OBJECT

private slots:
    void buttonsByNumberAndCaption()
    {
        Chat chat;
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, {{"One", "first"}, {"Two", "the second macro"}, {"Three", "third (3)"}});
        App app(profile);
        QVERIFY2(StartBar(app, profile), app.output().constData());
        const QByteArray settings = ReadAll(profile.settingsFile());

        const Result list = Brindle(profile, {"--list"});
        QCOMPARE(list.out, QStringLiteral("One\nTwo\nThree\n"));
        QCOMPARE(list.status, 0);

        Result r = Brindle(profile, {"--send", "2"});
        QVERIFY2(r.status == 0 && r.err.isEmpty(), qPrintable(Describe(r)));
        QVERIFY2(chat.waitForText("the second macro\n"), qPrintable(chat.text()));

        r = Brindle(profile, {"--send-caption", "Three"});
        QVERIFY2(r.status == 0, qPrintable(Describe(r)));
        QVERIFY2(chat.waitForText("the second macro\nthird (3)\n"), qPrintable(chat.text()));

        r = Brindle(profile, {"--send", "4"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("no button 4: it shows 3"), qPrintable(r.err));

#ifndef BRINDLE_REMOTE_ON_SWAY
        // The clipboard is this test's: its events must run while the bar reads it.
        QGuiApplication::clipboard()->setText(QStringLiteral("from the clipboard"));
        r = Brindle(profile, {"--paste"});
        QVERIFY2(r.status == 0, qPrintable(Describe(r)));
        const QString pasted = QStringLiteral("the second macro\nthird (3)\nfrom the clipboard\n");
        QVERIFY2(QTest::qWaitFor([&] { return chat.text() == pasted; }, 15000), qPrintable(chat.text()));
#endif
        QTest::qWait(SettleMs);
        QVERIFY2(!chat.text().contains("first"), qPrintable(chat.text()));
        // Neither the commands nor the bar answering them write the settings.
        QCOMPARE(ReadAll(profile.settingsFile()), settings);
    }

    // A file named from the caller's folder; answered at once while it types, refused a
    // second time, and stopped.
    void fileTypesAndStopEndsIt()
    {
        constexpr int Lines = 20000;
        Chat chat;
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, {{"Hi", "hello"}});
        QTemporaryDir folder;
        QByteArray content;
        for (int i = 1; i <= Lines; ++i)
            content += "line " + QByteArray::number(i) + '\n';
        WriteFile(folder, QStringLiteral("long.txt"), content);
        App app(profile);
        QVERIFY2(StartBar(app, profile), app.output().constData());
        auto lines = [&] { return int(chat.text().count(u'\n')); };

        Result r = Brindle(profile, {"--file", "long.txt"}, folder.path());
        QVERIFY2(r.status == 0, qPrintable(Describe(r)));
        QVERIFY2(lines() < Lines, "the answer waited for the typing");
        QVERIFY2(WaitFor([&] { return lines() >= 10; }, 20000), qPrintable(chat.text()));

        r = Brindle(profile, {"--file", "long.txt"}, folder.path());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("typing a file already"), qPrintable(Describe(r)));

        r = Brindle(profile, {"--stop"});
        QVERIFY2(r.status == 0, qPrintable(Describe(r)));
        // Keys already on their way still arrive; then nothing more.
        QString stopped;
        QVERIFY(WaitFor(
            [&] {
                stopped = chat.text();
                QTest::qWait(SettleMs);
                return chat.text() == stopped;
            },
            30000));
        QVERIFY2(stopped.count(u'\n') < Lines, "typed to the end");
        QVERIFY2(QString::fromUtf8(content).startsWith(stopped), qPrintable(stopped.right(200)));

        // Stopped, not broken: the next command types.
        r = Brindle(profile, {"--send", "1"});
        QVERIFY2(r.status == 0, qPrintable(Describe(r)));
        QVERIFY2(chat.waitForText(stopped + "hello\n"), qPrintable(chat.text().right(200)));
    }

    // Any program of the session can call the bus itself, with values the command line
    // never sends. Each is refused by its name, while idle and in the middle of a file's
    // lines, and the bar lives on and types what it is asked next.
    void callsNoButtonTakesAreRefusedAndTheBarLives()
    {
        constexpr int Lines = 20000;
        Chat chat;
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, {{"Hi", "hello"}});
        QTemporaryDir folder;
        QByteArray content;
        for (int i = 1; i <= Lines; ++i)
            content += "line " + QByteArray::number(i) + '\n';
        WriteFile(folder, QStringLiteral("long.txt"), content);
        App app(profile);
        QVERIFY2(StartBar(app, profile), app.output().constData());

        const auto call = [&profile, &folder](const QString &method, const QString &argument) {
            QProcess sender;
            sender.setProcessEnvironment(profile.environment());
            sender.setWorkingDirectory(folder.path());
            sender.start(QStringLiteral("dbus-send"),
                         {"--session", "--print-reply", "--dest=org.brindledeck.BrindleDeck",
                          "/org/brindledeck/BrindleDeck", "org.brindledeck.BrindleDeck.Bar." + method,
                          argument});
            if (!sender.waitForFinished(20000))
                return QStringLiteral("no answer");
            return QString::fromLocal8Bit(sender.readAllStandardError());
        };
        const struct {
            const char *method;
            const char *argument;
            const char *error;
        } calls[] = {
            {"SendMacro", "int32:0", "Error org.brindledeck.BrindleDeck.Error.NoSuchButton"},
            {"SendMacro", "int32:-5", "Error org.brindledeck.BrindleDeck.Error.NoSuchButton"},
            {"SendFile", "string:", "Error org.brindledeck.BrindleDeck.Error.InvalidArgument"},
            {"SendFile", "string:long.txt", "Error org.brindledeck.BrindleDeck.Error.InvalidArgument"},
        };
        const auto refuseAll = [&] {
            for (const auto &c : calls) {
                const QString error = call(QString::fromLatin1(c.method), QString::fromLatin1(c.argument));
                QVERIFY2(error.contains(QLatin1String(c.error)),
                         qPrintable(QStringLiteral("%1 %2: %3").arg(c.method, c.argument, error)));
                QVERIFY2(app.running(), app.output().constData());
            }
        };
        refuseAll();
        QTest::qWait(SettleMs);
        QCOMPARE(chat.text(), QString());

        Result r = Brindle(profile, {"--file", "long.txt"}, folder.path());
        QVERIFY2(r.status == 0, qPrintable(Describe(r)));
        QVERIFY2(WaitFor([&] { return chat.text().count(u'\n') >= 10; }, 20000), qPrintable(chat.text()));
        refuseAll();
        r = Brindle(profile, {"--stop"});
        QVERIFY2(r.status == 0, qPrintable(Describe(r)));
        QString stopped;
        QVERIFY(WaitFor(
            [&] {
                stopped = chat.text();
                QTest::qWait(SettleMs);
                return chat.text() == stopped;
            },
            30000));
        QVERIFY2(QString::fromUtf8(content).startsWith(stopped), qPrintable(stopped.right(200)));

        r = Brindle(profile, {"--send", "1"});
        QVERIFY2(r.status == 0, qPrintable(Describe(r)));
        QVERIFY2(chat.waitForText(stopped + "hello\n"), qPrintable(chat.text().right(200)));
    }

    // With no bar running, a command says so and ends; it makes no settings, no lock.
    void commandLineWithoutABar_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        const QString notRunning = QStringLiteral("Brindle Deck is not running");
        QTest::newRow("--send") << QStringList{"--send", "1"} << 1 << notRunning;
        QTest::newRow("--list") << QStringList{"--list"} << 1 << notRunning;
        QTest::newRow("--stop") << QStringList{"--stop"} << 1 << notRunning;
        QTest::newRow("--file") << QStringList{"--file", "here.txt"} << 1 << notRunning;
        QTest::newRow("--file, none such") << QStringList{"--file", "gone.txt"} << 1 << "there is no file ";
        QTest::newRow("--file, a pipe") << QStringList{"--file", "pipe"} << 1 << "pipe is no regular file";
        QTest::newRow("wrong button") << QStringList{"--send", "x"} << 2 << "--send takes a button number";
    }
    void commandLineWithoutABar()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, said);
        Profile profile;
        WriteFile(m_scratch, QStringLiteral("here.txt"), "text\n");
        ::mkfifo(QFile::encodeName(m_scratch.filePath(QStringLiteral("pipe"))).constData(), 0600);
        const Result r = Brindle(profile, arguments, m_scratch.path());
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.startsWith("brindledeck: ") && r.err.contains(said), qPrintable(r.err));
        QVERIFY2(r.err.count(u'\n') == 1, qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QVERIFY(!QFile::exists(profile.settingsFile()));
        QCOMPARE(QDir(profile.path("runtime")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    void helpListsTheCommands()
    {
        Profile profile;
        const Result r = Brindle(profile, {"--help"});
        QCOMPARE(r.status, 0);
        for (const char *option :
             {"--send N", "--send-caption TEXT", "--file PATH", "--paste", "--stop", "--list"})
            QVERIFY2(r.out.contains(QLatin1String(option)), option);
    }

#ifndef BRINDLE_REMOTE_ON_SWAY
    // While a box of the bar is open its buttons cannot be used, nor while its menu holds
    // the keyboard (keys typed then would choose the menu's items): a command neither.
    void aBoxOrTheMenuOpenRefuses()
    {
        Chat chat;
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, {{ "Hi", "hello" }});
        App app(profile);
        QVERIFY2(StartBar(app, profile), app.output().constData());
        const WindowId bar = app.mainWindow();
        QVERIFY(bar);

        QVERIFY2(app.chooseFromMenu(bar, 0, 1, QStringLiteral("a")),
                 "no popup menu"); // "&About Brindle Deck"
        const WindowId about = app.waitForTitled(QStringLiteral("About BrindleDeck"));
        QVERIFY(about);
        Result r = Brindle(profile, {"--send", "1"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("close it first"), qPrintable(Describe(r)));
        QCOMPARE(Brindle(profile, {"--list"}).out, QStringLiteral("Hi\n"));
        PressKeys(about, QStringLiteral("Escape"));
        QVERIFY(WaitFor([&] { return FindWindows(ExactTitle("About BrindleDeck"), app.pid()).isEmpty(); }));

        // Once in about twenty full runs the first right-click after the box has gone opens
        // nothing, on a bar that has the focus and the pointer: it is said, with what the
        // program logged, and the click is made once more.
        auto describe = [&] {
            return QStringLiteral("bar %1, under the pointer: %2; program: %3")
                .arg(bar)
                .arg(Run(QStringLiteral("xdotool"),
                         {QStringLiteral("getmouselocation"), QStringLiteral("getwindowname")})
                         .replace(u'\n', u' '))
                .arg(QString::fromLocal8Bit(app.output()));
        };
        ClickMacroButton(bar, 0, 1, 3);
        if (!app.waitForPopup(5000)) {
            qWarning().noquote() << "no popup menu after a right-click;" << describe();
            ClickMacroButton(bar, 0, 1, 3);
        }
        QVERIFY2(app.waitForPopup(), qPrintable(QStringLiteral("no popup menu; ") + describe()));
        r = Brindle(profile, {"--paste"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("close it first"), qPrintable(Describe(r)));
        PressKeysHere(QStringLiteral("Escape"));
        QVERIFY(WaitFor([&] {
            r = Brindle(profile, {"--send", "1"});
            return r.status == 0;
        }));
        QVERIFY2(chat.waitForText("hello\n"), qPrintable(chat.text()));
    }

    // The bar answering on the bus changes nothing for a second start without a command.
    void secondStartStillSaysAlreadyRunning()
    {
        Profile profile;
        profile.setUp(ChatTitle, {{ "Hi", "hello" }});
        App first(profile);
        QVERIFY2(StartBar(first, profile), first.output().constData());
        App second(profile);
        second.start();
        const WindowId message = second.waitForWindow(QStringLiteral("dialog"));
        QVERIFY2(message, second.output().constData());
        PressKeys(message, QStringLiteral("Return"));
        QVERIFY(second.waitForExit());
        QCOMPARE(Brindle(profile, {"--list"}).out, QStringLiteral("Hi\n"));
    }
#endif

private:
    QTemporaryDir m_scratch;
};

#ifdef BRINDLE_REMOTE_ON_SWAY
QTEST_GUILESS_MAIN(RemoteE2E)
#else
QTEST_MAIN(RemoteE2E)
#endif
#include "tst_e2e_remote.moc"
