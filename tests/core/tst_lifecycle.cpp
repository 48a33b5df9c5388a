/*
 * Runs the program's start-up and ending steps against a fake host and a scratch settings file,
 * then checks what the host was asked to do, what was launched and what the file holds afterwards.
 * A usual case fills the store, builds a Lifecycle over new settings and calls RunStartupSequence,
 * then RunUnloadSteps where writing matters. The cases share one temporary folder, so init()
 * removes the settings file before each. The last cases leave Lifecycle aside and try the
 * single-instance lock and the signal watcher with a real child process and real signals.
 */
#include "core/settingsstore.h"
#include "core/singleinstance.h"
#include "core/startup.h"
#include "core/terminationsignals.h"
#include "filebytes.h"
#include "scriptedprompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace brindle::core;

namespace {

// Answers from plain fields that a case sets before the start and reads after it, so no window is
// needed. The empty overrides take calls whose effect no case here looks at.
class FakeHost final : public StartupHost {
public:
    // The whole title must be equal: with "PowWow 2" open, asking for "PowWow" gives false.
    bool windowExists(const QString &title) override { return windows.count(title) > 0; }
    // The positions expected in windowIsKeptReachable follow from this screen: its height of 15360
    // divided by 6 gives the default top of 2560.
    float screenWidthTwips() const override { return 19200; }
    float screenHeightTwips() const override { return 15360; }
    void applyGeometry(const WindowGeometry &g) override { geometry = g; }
    // Hands back what was applied last, so an ending that asks for the geometry gets the one
    // start-up set, as if the user had not moved the window.
    WindowGeometry currentGeometry() const override { return geometry; }
    void setToolbarVisible(bool visible) override { toolbarVisible = visible; }
    void RebuildMacroButtons() override { ++rebuilds; }
    void ApplyOnTop() override {}
    void ApplyToolbarSetting() override {}
    void CustomizeToolbar() override {}

    std::set<QString> windows;
    ScriptedPrompts prompts;
    // Another name for the log inside prompts, not a copy: a message raised through prompts shows
    // here at once, as "info: " or "critical: " followed by its text.
    QStringList &messages = prompts.log;
    WindowGeometry geometry;
    bool toolbarVisible = false;
    int rebuilds = 0;
};

struct Launch {
    QString program;
    QStringList arguments;
};

} // namespace

// Qt Test runs each slot once for every row its _data slot adds, with init() before each row, so
// rows cannot see each other's settings file.
class LifecycleTest final : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object. The lock cases put their file here too, and init() does
    // not remove that one.
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("BrindleDeck.conf")); }

private slots:
    // The result is ignored because there is no file yet before the first case.
    void init() { QFile::remove(path()); }

    void targetDetection_data()
    {
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("message");
        QTest::newRow("plain window") << QStringList{"PowWow"} << "PowWow" << false;
        // The host only tells whether a title exists, and its set is sorted, so the order in which
        // the windows opened cannot matter. The winner comes from the order of the checks in
        // Lifecycle.
        QTest::newRow("both: the second title wins")
            << QStringList{"PowWow", "PowWow [Personal Communicator]"} << "PowWow [Personal Communicator]"
            << false;
        QTest::newRow("a longer title is not the target") << QStringList{"PowWow 2"} << "??" << true;
        QTest::newRow("none") << QStringList{} << "??" << true;
    }
    void targetDetection()
    {
        QFETCH(QStringList, open);
        QFETCH(QString, expected);
        QFETCH(bool, message);
        SettingsStore store(path());
        AppSettings s;
        MacroTable t;
        FakeHost host;
        for (const QString &w : open)
            host.windows.insert(w);
        // The flag says that this is the first instance. The launcher given last starts nothing
        // and reports success.
        Lifecycle life(s, t, store, host, host.prompts, true,
                       [](const QString &, const QStringList &) { return true; });
        QVERIFY(life.RunStartupSequence());
        QCOMPARE(s.Target, expected);
        // The count is checked before the text, so first() below is not reached with an empty
        // list.
        QCOMPARE(host.messages.size(), message ? 1 : 0);
        if (message)
            QCOMPARE(host.messages.first(), "critical: " + Lifecycle::NotDetectedMessage);
        // The macro buttons are built once in every row, also when no target was found and the
        // user was told so.
        QCOMPARE(host.rebuilds, 1);

        // Detection is written only at exit, and only when something was found.
        QVERIFY(!store.contains("Other", "Target"));
        life.RunUnloadSteps();
        QCOMPARE(store.contains("Other", "Target"), expected != "??");
        if (expected != "??")
            QCOMPARE(store.get("Other", "Target", "-"), expected);
    }

    // It is the key being there that counts, not its text: an empty stored title is kept, although
    // an open "PowWow" window could have been detected.
    void storedTargetSkipsDetection()
    {
        SettingsStore store(path());
        store.save("Other", "Target", "");
        AppSettings s;
        MacroTable t;
        FakeHost host;
        host.windows.insert("PowWow");
        Lifecycle life(s, t, store, host, host.prompts, true);
        QVERIFY(life.RunStartupSequence());
        QCOMPARE(s.Target, QString(""));
        QVERIFY(host.messages.isEmpty());
    }

    void secondInstanceEndsWithoutReadingAnything()
    {
        SettingsStore store(path());
        AppSettings s;
        MacroTable t;
        FakeHost host;
        // The last argument says another instance holds the lock. Start-up then gives one message
        // and returns false.
        Lifecycle life(s, t, store, host, host.prompts, false);
        QVERIFY(!life.RunStartupSequence());
        QCOMPARE(host.messages, QStringList{"info: BrindleDeck already running"});
        QCOMPARE(s.Target, QString());
        QCOMPARE(host.rebuilds, 0);
    }

    // A program that ends before it has read the settings (a second instance, or a
    // termination signal while the start-up message shows) holds only defaults: writing
    // them would wipe the user's own. It starts nothing either.
    void endingBeforeTheSettingsAreReadWritesNothing_data()
    {
        QTest::addColumn<bool>("firstInstance");
        QTest::newRow("signal during the not-detected message") << true;
        QTest::newRow("second instance") << false;
    }
    void endingBeforeTheSettingsAreReadWritesNothing()
    {
        QFETCH(bool, firstInstance);
        // AutoRun, the window's place and size, and ToolOn all differ from the built-in defaults,
        // so writing those would show in the bytes. There is no Target, which brings the first row
        // to the not-detected message.
        const QByteArray stored = "[Other]\nAutoRun=1\nAutoRunWhere=/usr/bin/env true\nPowVer=2123\n"
                                  "\n[Window]\nX=900\nY=700\nWidth=3000\nHeight=6000\nToolOn=0\n";
        QVERIFY(brindle::testing::WriteAll(path(), stored));
        QStringList launched;
        {
            // The store lives in a scope of its own, so it is gone before the file is read back
            // below.
            SettingsStore store(path());
            AppSettings s;
            MacroTable t;
            FakeHost host;
            // In the first row the run ends at the not-detected message. In the second the flag
            // alone ends it, after the already-running message.
            host.prompts.endAtNextMessage = true;
            Lifecycle life(s, t, store, host, host.prompts, firstInstance,
                           [&](const QString &program, const QStringList &) {
                               launched << program;
                               return true;
                           });
            QVERIFY(!life.RunStartupSequence());
            QCOMPARE(host.messages.size(), 1);
            QCOMPARE(host.rebuilds, 0);
            // Called although start-up returned false: the ending steps themselves must know that
            // no settings were read.
            life.RunUnloadSteps();
            QVERIFY(store.sync());
        }
        QVERIFY(launched.isEmpty());
        QFile f(path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte, so a mere change of order or spelling would fail as well.
        QCOMPARE(f.readAll(), stored);
    }

    // The screen is 19200 wide and 15360 high. Each coordinate is judged alone: one out of reach
    // falls back to its default, 2560 for the top or 120 for the left, while the other stays as
    // stored.
    void windowIsKeptReachable_data()
    {
        QTest::addColumn<QString>("y");
        QTest::addColumn<QString>("x");
        QTest::addColumn<float>("top");
        QTest::addColumn<float>("left");
        QTest::newRow("below the screen") << "20000"
                                          << "300" << 2560.0f << 300.0f;
        QTest::newRow("right of the screen") << "400"
                                             << "25000" << 400.0f << 120.0f;
        // Partly off the screen is allowed: at -900 a window of the default width 2300 still shows
        // 1400.
        QTest::newRow("negative stays") << "-500"
                                        << "-900" << -500.0f << -900.0f;
        QTest::newRow("far above the screen") << "-99999999"
                                              << "300" << 2560.0f << 300.0f;
        QTest::newRow("far left of the screen") << "400"
                                                << "-99999999" << 400.0f << 120.0f;
        // At -2300 a window 2300 wide ends exactly at the left edge, 0, so nothing of it shows and
        // the left goes back to 120.
        QTest::newRow("just left of the screen") << "400"
                                                 << "-2300" << 400.0f << 120.0f;
    }
    void windowIsKeptReachable()
    {
        QFETCH(QString, y);
        QFETCH(QString, x);
        QFETCH(float, top);
        QFETCH(float, left);
        SettingsStore store(path());
        // A stored target keeps detection, and its message, out of this case.
        store.save("Other", "Target", "Chat");
        store.save("Window", "Y", y);
        store.save("Window", "X", x);
        AppSettings s;
        MacroTable t;
        FakeHost host;
        Lifecycle life(s, t, store, host, host.prompts, true);
        QVERIFY(life.RunStartupSequence());
        QCOMPARE(host.geometry.top, top);
        QCOMPARE(host.geometry.left, left);
    }

    void autoRun_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("expected"); // program then arguments; empty: nothing started
        QTest::newRow("command with arguments")
            << "/usr/bin/env -i true" << QStringList{"/usr/bin/env", "-i", "true"};
        // The quotes hold the blank inside the program's path together and are dropped from what
        // is launched.
        QTest::newRow("quoted program")
            << "\"/opt/my chat/run\" --fast" << QStringList{"/opt/my chat/run", "--fast"};
        QTest::newRow("blank only") << "   " << QStringList{};
        // The text is split at blanks and no shell reads it, so the semicolon stays part of the
        // program's name and the rest are plain arguments. No such file need exist for the
        // launcher to be called, since the name is a path.
        QTest::newRow("shell syntax is no shell")
            << "/usr/bin/env; rm -rf x" << QStringList{"/usr/bin/env;", "rm", "-rf", "x"};
        // Looked up at run time because the folder of sh differs between systems. The row expects
        // the full path, so a bare name is resolved before the launcher sees it.
        const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
        QTest::newRow("bare name found on PATH") << "sh -c true" << QStringList{sh, "-c", "true"};
        // A bare name found nowhere on PATH is dropped before the launcher is called, unlike the
        // path in the semicolon row.
        QTest::newRow("bare name not on PATH") << "no-such-program-here --x" << QStringList{};
    }
    void autoRun()
    {
        QFETCH(QString, where);
        QFETCH(QStringList, expected);
        SettingsStore store(path());
        store.save("Other", "AutoRun", "1");
        store.save("Other", "AutoRunWhere", where);
        store.save("Other", "Target", "Chat");
        AppSettings s;
        MacroTable t;
        FakeHost host;
        // Stays empty when the launcher is not called, which is what the rows with an empty list
        // expect.
        QStringList launched;
        Lifecycle life(s, t, store, host, host.prompts, true,
                       [&](const QString &program, const QStringList &args) {
                           launched = QStringList{program} + args;
                           return false; // a failure must stay quiet
                       });
        QVERIFY(life.RunStartupSequence());
        QCOMPARE(launched, expected);
        QVERIFY(host.messages.isEmpty());
    }

    // A text that names an existing program as a whole is not split. Split at its blanks, it would
    // give a program ending in "my" with the arguments "chat" and "program".
    void autoRunTakesAWholePathWithBlanks()
    {
        const QString program = m_dir.filePath("my chat program");
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
        SettingsStore store(path());
        AppSettings s;
        s.AutoRunWhere = program;
        MacroTable t;
        FakeHost host;
        QStringList launched;
        Lifecycle life(s, t, store, host, host.prompts, true, [&](const QString &p, const QStringList &a) {
            launched = QStringList{p} + a;
            return true;
        });
        // Calls this one step without start-up, so AutoRunWhere holds just what the case put in
        // it.
        life.RunAutoRun();
        QCOMPARE(launched, QStringList{program});
    }

    // A program lying in the working directory runs only when named as a path.
    void autoRunNeverTakesABareNameFromTheWorkingDirectory_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("runs");
        QTest::newRow("bare name") << "brindle-cwd-probe" << false;
        QTest::newRow("bare name with arguments") << "brindle-cwd-probe --now" << false;
        // The slash makes it a path, which the user has named on purpose, so it may run from the
        // working directory.
        QTest::newRow("relative path") << "./brindle-cwd-probe" << true;
    }
    void autoRunNeverTakesABareNameFromTheWorkingDirectory()
    {
        QFETCH(QString, where);
        QFETCH(bool, runs);
        QTemporaryDir cwd;
        QFile f(cwd.filePath("brindle-cwd-probe"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
        // The working directory and PATH belong to the whole process, so both are remembered here
        // and put back before the case ends.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd.path()));
        // Even with the working directory on PATH, as an empty entry and as ".".
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", ":.:" + oldPath);
        SettingsStore store(path());
        AppSettings s;
        s.AutoRunWhere = where;
        MacroTable t;
        FakeHost host;
        QStringList launched;
        Lifecycle life(s, t, store, host, host.prompts, true, [&](const QString &p, const QStringList &) {
            // Resolved while the working directory is still the scratch one, since
            // "./brindle-cwd-probe" would mean another place later. The canonical form also evens
            // out links in the temporary path.
            launched << QFileInfo(p).canonicalFilePath();
            return true;
        });
        life.RunAutoRun();
        // Put back before the comparison: a failing QCOMPARE returns at once and would leave the
        // later cases with the changed PATH and folder.
        qputenv("PATH", oldPath);
        QDir::setCurrent(before);
        QCOMPARE(launched, runs ? QStringList{QFileInfo(f).canonicalFilePath()} : QStringList{});
    }

    void missingAutoRunProgramIsQuiet()
    {
        SettingsStore store(path());
        store.save("Other", "AutoRun", "1");
        // A path to nothing, so the real launcher is called and fails. Start-up must still finish,
        // without a message and with the buttons built.
        store.save("Other", "AutoRunWhere", "/nonexistent/program --flag");
        store.save("Other", "Target", "Chat");
        AppSettings s;
        MacroTable t;
        FakeHost host;
        Lifecycle life(s, t, store, host, host.prompts, true); // the real launcher
        QVERIFY(life.RunStartupSequence());
        QVERIFY(host.messages.isEmpty());
        QCOMPARE(host.rebuilds, 1);
    }

    // A file written before the target could be matched otherwise than by its whole
    // title stays the same, byte for byte, through a run that changes nothing.
    void runThatChangesNothingLeavesTheFileAsItWas()
    {
        QFile::remove(path());
        // One whole run with a store of its own, which is gone when the lambda returns. A QVERIFY
        // that fails in here leaves only the lambda, not the case.
        const auto run = [this] {
            SettingsStore store(path());
            AppSettings s;
            MacroTable t;
            FakeHost host;
            host.windows.insert("PowWow");
            Lifecycle life(s, t, store, host, host.prompts, true);
            QVERIFY(life.RunStartupSequence());
            QCOMPARE(s.TargetMatch, MatchMode::Exact);
            life.RunUnloadSteps();
        };
        // Gives no bytes when the file cannot be opened. The check for "Target=PowWow" below
        // catches that, so two missing files cannot pass as equal.
        const auto bytes = [this] {
            QFile file(path());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // This run creates the file and stores the detected target. The second run finds it stored
        // and has nothing to add.
        run();
        const QByteArray before = bytes();
        QVERIFY(before.contains("Target=PowWow"));
        QVERIFY2(!before.contains("TargetMatch"), before.constData());
        run();
        QCOMPARE(bytes(), before);
    }

    // A caption of 50 MB (a damaged file, a paste gone wrong) is not read: the user is
    // told, the bar starts at once with the built-in caption, and the file keeps it.
    void settingTooLongToReadIsToldAndKept()
    {
        // 50 << 20 is 52,428,800 bytes, all on one line of the file.
        const QByteArray caption(50 << 20, 'x');
        const QByteArray file =
            "[Other]\nTarget=PowWow\n[Buttons]\nNumber=2\nCap0=" + caption + "\nText0=t\n";
        QVERIFY(brindle::testing::WriteAll(path(), file));
        {
            SettingsStore store(path());
            AppSettings s;
            MacroTable t;
            FakeHost host;
            Lifecycle life(s, t, store, host, host.prompts, true);
            QVERIFY(life.RunStartupSequence());
            // Cap0 belongs to position 1, as the keys count from 0. Only the caption falls back to
            // the built-in one; the text beside it is still read.
            QCOMPARE(t.at(1).caption, QStringLiteral("Bathroom"));
            QCOMPARE(t.at(1).text, QStringLiteral("t"));
            // One message for the whole start, naming the file and the key in the form
            // section/key.
            QCOMPARE(host.messages,
                     QStringList{"info: " + Lifecycle::TooLongMessage(path(), {"Buttons/Cap0"})});
            life.RunUnloadSteps();
        }
        QFile written(path());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray after = written.readAll();
        // The value is looked for together with the line after it, so it must be whole and still
        // in its place.
        QVERIFY(after.contains("\nCap0=" + caption + "\nText0=t\n"));
        QVERIFY(!after.contains("Bathroom"));
    }

    void unloadRunsOnce()
    {
        SettingsStore store(path());
        AppSettings s;
        MacroTable t;
        FakeHost host;
        host.windows.insert("PowWow");
        Lifecycle life(s, t, store, host, host.prompts, true);
        QVERIFY(life.RunStartupSequence());
        life.RunUnloadSteps();
        // Differs from what the run detected, so a second round of writing would put "PowWow" back
        // and show.
        store.save("Other", "Target", "changed elsewhere");
        life.RunUnloadSteps();
        QCOMPARE(store.get("Other", "Target", "-"), QString("changed elsewhere"));
    }

    void lockOfADeadInstanceDoesNotBlock()
    {
        const QString lockPath = m_dir.filePath("BrindleDeck.lock");
        {
            SingleInstance first(lockPath);
            QVERIFY(first.isFirst());
            // The lock also holds against a second object in the same process. Both are released
            // at the end of this scope, before the child tries.
            SingleInstance second(lockPath);
            QVERIFY(!second.isFirst());
        }
        // A child takes the lock and dies without cleaning up, as a killed program does.
        const pid_t child = fork();
        if (child == 0) {
            SingleInstance holder(lockPath);
            // _exit ends the child without running the destructor of holder, so the lock file is
            // left behind. The status tells the parent whether the child had really got the lock.
            _exit(holder.isFirst() ? 0 : 1);
        }
        int status = 0;
        // The child must be dead before the lock is tried again, or its lock would rightly still
        // hold.
        waitpid(child, &status, 0);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Without a leftover file the check below would prove nothing.
        QVERIFY(QFile::exists(lockPath));
        SingleInstance next(lockPath);
        QVERIFY(next.isFirst());
    }

    // The dead instance's process number is ours now (Wine and containers reuse the same
    // few): its lock names a live process of the right name, which holds no lock.
    void lockNamingThisProcessLeftByTheDead()
    {
        // The file is written in a scope of its own, so it is closed and complete before the first
        // SingleInstance looks at it.
        const QString lockPath = m_dir.filePath("BrindleDeck.lock");
        {
            // As QLockFile writes it: process number, application name, host name.
            QFile file(lockPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                       QCoreApplication::applicationName().toUtf8() + '\n' +
                       QSysInfo::machineHostName().toUtf8() + '\n');
        }
        SingleInstance first(lockPath);
        QVERIFY(first.isFirst());
        // Taking over the leftover must give a lock that holds, not merely pass over the file.
        SingleInstance second(lockPath);
        QVERIFY(!second.isFirst());
    }

    // A termination signal arrives as an ordinary event, once each, and the process goes
    // on to end its run itself; once the watcher has gone, the signal is handled as before.
    void terminationSignalsArriveAsEvents_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignalsArriveAsEvents()
    {
        QFETCH(int, signalNumber);
        // With no new action given, sigaction only reports the one in force, kept here to compare
        // with after the watcher has gone.
        struct sigaction before {};
        QCOMPARE(::sigaction(signalNumber, nullptr, &before), 0);
        {
            TerminationSignals watcher;
            QVERIFY(watcher.watching());
            QSignalSpy received(&watcher, &TerminationSignals::received);
            QCOMPARE(::raise(signalNumber), 0); // still running: the handler took it
            QVERIFY(received.isEmpty());        // nothing happens inside the handler
            // Runs the event loop until the signal has come through, or fails after a time limit.
            QTRY_COMPARE(received.size(), 1);
            QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
        }
        struct sigaction now {};
        QCOMPARE(::sigaction(signalNumber, nullptr, &now), 0);
        QVERIFY(now.sa_handler == before.sa_handler);
    }

    // The first signal begins an orderly ending; the next ones go to the action that ends
    // at once, never to the ending already under way.
    void laterSignalsGoToTheSecondSignalAction()
    {
        TerminationSignals watcher;
        QVERIFY(watcher.watching());
        QSignalSpy received(&watcher, &TerminationSignals::received);
        QList<int> second;
        watcher.setSecondSignalAction([&](int signalNumber) { second << signalNumber; });
        QCOMPARE(::raise(SIGTERM), 0);
        // Waits until the first signal has arrived, so the two raised next are surely later ones.
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(::raise(SIGINT), 0);
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_COMPARE(second.size(), 2);
        // Both arrive, in the order they were raised, whichever signal came first.
        QCOMPARE(second, (QList<int>{SIGINT, SIGTERM}));
        QCOMPARE(received.size(), 1);
    }
};

// Makes an application without a display. Its event loop is still needed to deliver the signals.
QTEST_GUILESS_MAIN(LifecycleTest)
#include "tst_lifecycle.moc"
