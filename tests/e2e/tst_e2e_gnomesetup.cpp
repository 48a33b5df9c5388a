// The program on a GNOME Shell without our extension (gnome.sh --without-extension
// --xwayland): it says what is missing and the one command that adds it, and still types
// into X11 programs through the shell's Xwayland. And with a copy of the extension from
// another build: it says so, and uses it.

#include "appdriver.h"
#include "gnomeprobe.h"

#include <QProcess>
#include <QTest>

#include <algorithm>

using namespace brindle::e2e;
namespace gnome = brindle::e2e::gnome;

namespace {

// The window that has the X keyboard focus, where the X server sends a key typed now.
WindowId InputFocus()
{
    return Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).toULongLong();
}

} // namespace

class GnomeSetupE2E final : public QObject {
    Q_OBJECT

private slots:
    void missingExtensionIsNamedWithItsCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Forced, the start ends with the reason alone.
        QTest::newRow("forced") << QStringList{"--backend=gnome"};
        // Chosen for this desktop, it falls back to X11 programs, which a shell without
        // Xwayland cannot offer either: the reason, then the fallback's own failure.
        QTest::newRow("automatic") << QStringList();
    }
    void missingExtensionIsNamedWithItsCommand()
    {
        QFETCH(QStringList, arguments);
        Profile profile;
        QProcess app;
        QProcessEnvironment env = profile.environment();
        env.remove(QStringLiteral("DISPLAY"));
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(profile.workDir());
        app.start(QStringLiteral(BRINDLE_APP), arguments);
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(app.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Set it up once with: brindledeck-setup-gnome")),
                 qPrintable(said));
        QCOMPARE(said.count(QLatin1Char('\n')), 1);
    }

    // Chosen for this desktop, with the shell's Xwayland there: the reason once, and the
    // macros typed exactly into an X11 chat program by the X11 backend. (Characters the
    // layout lacks it cannot type there: Xwayland keeps the shell's keymap.)
    void typesIntoX11ProgramsThroughXwayland()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run this under gnome.sh --xwayland");
        const QList<QPair<QString, QString>> macros = {
            {"Specials", "a+b^c%d~e(f)g[h]i{j}k"},
            {"Shifted", "Shift: ABC !@#$&*_ \"quoted\" <> ? | :;"},
        };
        const QStringList expected = {"a+b\nc%d~e(f)g[h]i{j}k\n",
                                      "Shift: ABC !@#$&*_ \"quoted\" <> ? | :;\n"};
        const QString chatTitle = QStringLiteral("X11 Chat");
        gnome::RecordingTarget chat(gnome::RecordingTarget::QtX11, chatTitle);
        QVERIFY(chat.start());
        Profile profile;
        profile.setUp(chatTitle, macros);
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());
        QVERIFY2(gnome::WaitFor([&] {
                     const QByteArray said = app.output();
                     return said.contains("Set it up once with: brindledeck-setup-gnome") &&
                            said.contains("Until then it types only into X11 programs");
                 }),
                 app.output().constData());
        // The reason, in a box over the bar that the user closes (Alt+F4 would go to the
        // box itself, past the shell).
        const WindowId box = app.waitForWindow(QStringLiteral("dialog"));
        QVERIFY(box);
        // Which of the two the shell focuses as they come up differs from run to run, and
        // it names a window the active one before the X keyboard focus follows: a key
        // pressed in between goes to the bar, and the box stays.
        ActivateWindow(box);
        QVERIFY2(WaitFor([&] { return InputFocus() == box; }),
                 qPrintable(QStringLiteral("the X focus stays on %1").arg(InputFocus())));
        PressKeysHere(QStringLiteral("Escape"));
        qsizetype open = 0;
        QVERIFY2(WaitFor([&] {
                     open = FindWindows(QStringLiteral("^Brindle Deck$"), app.pid()).size();
                     return open == 1;
                 }),
                 qPrintable(QStringLiteral("%1 windows of the program are open").arg(open)));
        // A click made while the shell still hands the focus from the closed box back to
        // the bar was seen to be lost.
        QVERIFY(gnome::WaitFor([&] {
            const QList<gnome::View> views = gnome::Views();
            const std::optional<gnome::View> focused = gnome::FocusedView();
            auto ours = [](const gnome::View &v) { return v.title == QStringLiteral("Brindle Deck"); };
            return focused && ours(*focused) && std::count_if(views.cbegin(), views.cend(), ours) == 1;
        }));
        QString typed;
        for (int k = 0; k < macros.size(); ++k) {
            // Clicked through the shell, as a user's click comes: the shell gives the bar
            // the focus before the bar hears of the click. A click made inside Xwayland
            // reaches the shell's window manager only after the bar's, which then hands
            // the bar the focus while the keys are going out to the chat.
            const QPoint button = MacroButtonOnScreen(bar, k, int(macros.size()));
            gnome::Click(button.x(), button.y());
            typed += expected[k];
            QVERIFY2(chat.waitForText(typed) == typed,
                     qPrintable(chat.text() + QLatin1Char('|') + app.output()));
        }
    }

    // Under gnome.sh with a copy of the extension from another build, as the shell runs
    // until the user logs in again after an update: the program says so, with the
    // command, and still uses it. (Its own ctest: the others run without the extension.)
    void anotherBuildOfTheExtensionIsNamedAndStillUsed()
    {
        const QString chatTitle = QStringLiteral("Wayland Chat");
        gnome::RecordingTarget chat(gnome::RecordingTarget::Qt, chatTitle);
        QVERIFY(chat.start());
        Profile profile;
        profile.setUp(chatTitle, {{"Hi", "for the chat"}});
        App app(profile);
        app.start();
        QVERIFY2(gnome::WaitFor([&] {
                     const QByteArray said = app.output();
                     return said.contains("from another build than the program") &&
                            said.contains("Run brindledeck-setup-gnome, then log out and back in.");
                 }),
                 app.output().constData());
        // The box over the bar takes the focus as it comes up: a send under way then stops.
        QVERIFY(gnome::WaitFor([&] {
            const std::optional<gnome::View> focused = gnome::FocusedView();
            const QList<gnome::View> views = gnome::Views();
            return focused && focused->appId == QStringLiteral("org.brindledeck.BrindleDeck") &&
                   std::count_if(views.cbegin(), views.cend(),
                                 [&](const gnome::View &v) { return v.appId == focused->appId; }) == 2;
        }));
        // Typed into a native Wayland window: the extension is in use.
        QProcess client;
        client.setProcessEnvironment(profile.environment());
        client.setWorkingDirectory(profile.workDir());
        QVERIFY2(
            gnome::WaitFor([&] {
                client.start(QStringLiteral(BRINDLE_APP), {QStringLiteral("--send"), QStringLiteral("1")});
                return client.waitForFinished(20000) && client.exitCode() == 0;
            }),
            client.readAllStandardError().constData());
        QVERIFY2(chat.waitForText(QStringLiteral("for the chat\n")) == QStringLiteral("for the chat\n"),
                 qPrintable(chat.text() + QLatin1Char('|') + app.output()));
    }
};

QTEST_MAIN(GnomeSetupE2E)
#include "tst_e2e_gnomesetup.moc"
