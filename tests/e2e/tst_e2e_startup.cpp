// The program's start and exit on a real X server with a window manager.
#include "appdriver.h"
#include "filebytes.h"

#include <QFile>
#include <QTest>

#include <csignal>

using namespace brindle::e2e;
using brindle::testing::ReadAll;

namespace {
const QByteArray KnownTarget = "[Other]\nTarget=Some Chat\n";
} // namespace

class StartupE2E final : public QObject {
    Q_OBJECT

private slots:
    void openChatWindowBecomesTheTargetWithoutAMessage()
    {
        Target chat(Target::Kind::Xlib, QStringLiteral("PowWow"));
        QVERIFY(chat.ready());
        Profile profile;
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());
        QCOMPARE(app.waitForWindow(QStringLiteral("dialog"), 500), WindowId(0));
        QVERIFY(!QFile::exists(profile.settingsFile()) || profile.setting("Other", "Target").isEmpty());

        CloseWindow(bar);
        QVERIFY(app.waitForExit());
        QCOMPARE(profile.setting("Other", "Target"), QStringLiteral("PowWow"));
    }

    void missingChatWindowIsReportedAndNotStored()
    {
        Profile profile;
        App app(profile);
        app.start();
        const WindowId message = app.waitForWindow(QStringLiteral("dialog"));
        QVERIFY2(message, app.output().constData());
        // The bar waits for the message to be closed.
        QCOMPARE(app.waitForWindow(QStringLiteral("normal"), 300), WindowId(0));
        PressKeys(message, QStringLiteral("Return"));
        const WindowId bar = app.mainWindow();
        QVERIFY(bar);
        CloseWindow(bar);
        QVERIFY(app.waitForExit());
        QVERIFY(QFile::exists(profile.settingsFile()));
        QCOMPARE(profile.setting("Other", "Target"), QString());
        QCOMPARE(profile.setting("Window", "Width"), QStringLiteral("2300"));
    }

    void secondInstanceSaysSoAndEnds()
    {
        Profile profile;
        profile.writeSettings(KnownTarget);
        App first(profile);
        first.start();
        const WindowId bar = first.mainWindow();
        QVERIFY(bar);

        App second(profile);
        second.start();
        const WindowId message = second.waitForWindow(QStringLiteral("dialog"));
        QVERIFY2(message, second.output().constData());
        QCOMPARE(second.waitForWindow(QStringLiteral("normal"), 300), WindowId(0));
        PressKeys(message, QStringLiteral("Return"));
        QVERIFY(second.waitForExit());

        QVERIFY(first.running());
        QCOMPARE(first.mainWindow(1000), bar);
    }

    // A termination signal while a start-up message waits for the user: the message goes,
    // the program ends, and the settings it never read are not written over with defaults.
    void signalDuringAStartupMessageEndsWithoutWriting_data()
    {
        QTest::addColumn<bool>("secondInstance");
        QTest::newRow("not detected") << false;
        QTest::newRow("already running") << true;
    }
    void signalDuringAStartupMessageEndsWithoutWriting()
    {
        QFETCH(bool, secondInstance);
        Profile profile;
        const QByteArray stored = "[Other]\n" + QByteArray(secondInstance ? "Target=Some Chat\n" : "") +
                                  "AutoRun=1\nAutoRunWhere=/usr/bin/env true\nPowVer=2123\n\n"
                                  "[Window]\nX=900\nY=700\nWidth=3000\nHeight=6000\nToolOn=0\n";
        profile.writeSettings(stored);
        App first(profile);
        if (secondInstance) {
            first.start();
            QVERIFY(first.mainWindow());
        }
        const QByteArray before = ReadAll(profile.settingsFile());

        App app(profile);
        app.start();
        QVERIFY2(app.waitForWindow(QStringLiteral("dialog")), app.output().constData());
        ::kill(pid_t(app.pid()), SIGTERM);
        QVERIFY2(app.waitForExit(2000), "still running with its message");
        QCOMPARE(ReadAll(profile.settingsFile()), before);
        if (secondInstance)
            QVERIFY(first.running());
        else
            QCOMPARE(before, stored);
    }

    // A settings file in the old code page, as a legacy editor writes it: its macro types
    // as it reads, and the file stays in that code page when the program writes it back.
    void legacySettingsFileTypesAndStaysLegacy()
    {
        const QString chatTitle = QStringLiteral("Chat Target");
        Target chat(Target::Kind::Xlib, chatTitle);
        QVERIFY(chat.ready());
        Profile profile;
        const QByteArray macroLine = "Text0=5\x80 \x93quoted\x94 \x96 ok";
        profile.writeSettings("[Other]\r\nTarget=Chat Target\r\n[Buttons]\r\nNumber=1\r\nCap0=Hi\r\n" +
                              macroLine + "\r\n");
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());
        ClickMacroButton(bar, 0, 1);
        const QString expected = QString::fromUtf8("5€ “quoted” – ok\n");
        QVERIFY2(chat.waitForText(expected), qPrintable(chat.received()));

        CloseWindow(bar);
        QVERIFY(app.waitForExit());
        const QByteArray after = ReadAll(profile.settingsFile());
        // Kept as written: its code page and its own line breaks.
        QVERIFY2(after.contains(macroLine + "\r\n"), after.constData());
        QCOMPARE(profile.setting("Buttons", "Text0"), expected.chopped(1));
        QCOMPARE(profile.setting("Window", "Width"), QStringLiteral("2300")); // it was written
    }

    void lockOfAKilledInstanceDoesNotBlock()
    {
        Profile profile;
        profile.writeSettings(KnownTarget);
        App first(profile);
        first.start();
        QVERIFY(first.mainWindow());
        ::kill(first.pid(), SIGKILL);
        QVERIFY(first.waitForExit());

        App next(profile);
        next.start();
        QVERIFY(next.mainWindow());
        QCOMPARE(next.waitForWindow(QStringLiteral("dialog"), 300), WindowId(0));
    }

    void startAndCloseLeaveTheGeometryAsItWas()
    {
        Profile profile;
        profile.writeSettings(KnownTarget);
        QStringList after[2];
        WindowId bars[2] = {};
        Rect frames[2];
        for (int run = 0; run < 2; ++run) {
            App app(profile);
            app.start();
            bars[run] = app.mainWindow();
            QVERIFY(bars[run]);
            QTest::qWait(300); // let the window manager settle the frame
            frames[run] = Geometry(bars[run]);
            CloseWindow(bars[run]);
            QVERIFY(app.waitForExit());
            for (const char *key : {"Y", "X", "Width", "Height"})
                after[run] << profile.setting("Window", key);
        }
        // A 1024-pixel-high screen at 96 dpi: the default top is a sixth of 15360 twips.
        QCOMPARE(after[0], (QStringList{"2560", "120", "2300", "4500"}));
        QCOMPARE(after[1], after[0]);
        QCOMPARE(frames[1], frames[0]);
    }

    // The frame is watched for a while after the start; a move by the user in that time
    // is the user's, not the window manager's, and stays.
    void userMoveRightAfterTheStartStays()
    {
        Profile profile;
        profile.writeSettings(KnownTarget);
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY(bar);
        QTest::qWait(300); // the window manager has framed it and it stands where it should
        const Rect placed = Geometry(bar);
        Run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(bar),
                                        QStringLiteral("400"), QStringLiteral("300")});
        QVERIFY(WaitFor([&] { return Geometry(bar).x != placed.x; }, 3000));
        const Rect moved = Geometry(bar);
        QTest::qWait(2000); // longer than the frame is watched
        QCOMPARE(Geometry(bar), moved);

        CloseWindow(bar);
        QVERIFY(app.waitForExit());
        QVERIFY(profile.setting("Window", "X") != QStringLiteral("120"));
    }

    void withoutADisplayItSaysSoAndFails()
    {
        Profile profile;
        QProcess p;
        QProcessEnvironment env = profile.environment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(BRINDLE_APP), {});
        QVERIFY(p.waitForFinished(15000));
        QVERIFY(p.exitCode() != 0);
        const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        QVERIFY2(!err.isEmpty() && !err.contains(u'\n'), qPrintable(err));
        QVERIFY(!QFile::exists(profile.settingsFile()));
    }
};

QTEST_GUILESS_MAIN(StartupE2E)
#include "tst_e2e_startup.moc"
