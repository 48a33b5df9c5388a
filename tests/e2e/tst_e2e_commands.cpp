// The main window's commands besides the macros: the popup menu, the toolbar's
// "Always on Top" button, the special-mode key; and a target that is slow to take the focus.
#include "appdriver.h"

#include <QTest>

using namespace brindle::e2e;

namespace {

const QString ChatTitle = QStringLiteral("Chat Target");
const QString Frame = QString(40, u'-') + u'\n';

// Long enough for keys still on their way to have arrived; used only where nothing may come.
constexpr int SettleMs = 500;

} // namespace

class CommandsE2E final : public QObject {
    Q_OBJECT

private slots:
    void popupMenuQuickBioTypesTheDefaultBio()
    {
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY2(chat.ready(), qPrintable(chat.diagnostics()));
        Profile profile;
        profile.setUp(ChatTitle, {{"Hi", "not this"}});
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        QVERIFY2(app.chooseFromMenu(bar, 0, 1, QStringLiteral("q")), "no popup menu"); // "&Quick Bio"

        const QString bio = Frame + " Name: Bob\n" + "  Sex: Oddball\n" + "  Age: 16\n" + " BDay: Unknown\n" +
                            "  Loc: Realms of the Internet\n" + "Hobby: Windows 95\n" + Frame;
        QVERIFY2(chat.waitForText(bio), qPrintable(chat.received()));
        QTest::qWait(SettleMs);
        QCOMPARE(chat.received(), bio);
        QCOMPARE(ActiveWindow(), chat.window());
    }

    void alwaysOnTopFromTheStoreAndTheToolbarButton()
    {
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY2(chat.ready(), qPrintable(chat.diagnostics()));
        Profile profile;
        profile.writeSettings("[Other]\nTarget=" + ChatTitle.toUtf8() + "\n[Window]\nOnTop=1\n");
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());
        QVERIFY2(WaitFor([&] { return WindowState(bar).contains("ABOVE"); }, 5000),
                 qPrintable(WindowState(bar).join(' ')));

        // The first toolbar picture, "Always on Top".
        ClickAt(bar, 10, 13);
        QVERIFY2(WaitFor([&] { return !WindowState(bar).contains("ABOVE"); }, 5000),
                 qPrintable(WindowState(bar).join(' ')));
        ClickAt(bar, 10, 13);
        QVERIFY(WaitFor([&] { return WindowState(bar).contains("ABOVE"); }, 5000));
        ClickAt(bar, 10, 13);
        QVERIFY(WaitFor([&] { return !WindowState(bar).contains("ABOVE"); }, 5000));

        // The choice lasts: "E&xit Program" writes it.
        QVERIFY2(app.chooseFromMenu(bar, 0, 1, QStringLiteral("x")), "no popup menu");
        QVERIFY(app.waitForExit());
        QCOMPARE(profile.setting("Window", "OnTop"), QStringLiteral("0"));
        QCOMPARE(chat.received(), QString());
    }

    void specialModeKeyRestoresTheDefaultMacros()
    {
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY2(chat.ready(), qPrintable(chat.diagnostics()));
        Profile profile;
        profile.setUp(ChatTitle, {{"One", "1"}, {"Two", "2"}, {"Three", "3"}});
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        PressKeys(bar, QStringLiteral("shift+grave"));
        const WindowId prompt = app.waitForTitled(QStringLiteral("Special Mode"), 5000);
        QVERIFY2(prompt, "no special-mode prompt");
        TypeText(prompt, QStringLiteral("keyshome"));
        PressKeys(prompt, QStringLiteral("Return"));
        QVERIFY(WaitFor([&] { return FindWindows(ExactTitle("Special Mode"), app.pid()).isEmpty(); }, 5000));

        // The prompt writes the settings as it closes.
        QVERIFY(
            WaitFor([&] { return profile.setting("Buttons", "Cap0") == QLatin1String("Bathroom"); }, 5000));
        QCOMPARE(profile.setting("Buttons", "Cap9"), QStringLiteral("Voice?"));
        QCOMPARE(profile.setting("Buttons", "Number"), QString());

        // Ten buttons now, the last with the last built-in macro.
        ClickMacroButton(bar, 9, 10);
        QVERIFY2(chat.waitForText("Do you wanna go into VOICE mode?\n"), qPrintable(chat.received()));

        CloseWindow(bar);
        QVERIFY(app.waitForExit());
        QCOMPARE(profile.setting("Buttons", "Cap0"), QStringLiteral("Bathroom"));
        QCOMPARE(profile.setting("Buttons", "Text0"), QStringLiteral("BRB... I have to go to the Bathroom."));
        QCOMPARE(profile.setting("Buttons", "Number"), QString());
        QCOMPARE(profile.setting("Buttons", "Cap3"), QStringLiteral("Hah hah"));
    }

    // A client that takes the focus itself, some time after the window manager offers it.
    void targetTakingTheFocusLateStillGetsTheWholeText()
    {
        Target chat(Target::Kind::Xlib, ChatTitle, QStringLiteral("400x300+600+100"),
                    {QStringLiteral("--focus-delay"), QStringLiteral("800")});
        QVERIFY2(chat.ready(), qPrintable(chat.diagnostics()));
        Profile profile;
        // Keys that reached the bar would show: a tilde is the special-mode key there.
        profile.setUp(ChatTitle, {{"Late", "slow~start^"}, {"Other", "wrong"}});
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        ClickMacroButton(bar, 0, 2);
        QVERIFY2(chat.waitForText("slow~start\n\n"), qPrintable(chat.received()));
        QTest::qWait(SettleMs);
        QCOMPARE(chat.received(), QStringLiteral("slow~start\n\n"));
        QCOMPARE(ActiveWindow(), chat.window());
        QVERIFY(FindWindows(ExactTitle("Special Mode"), app.pid()).isEmpty());
    }

    void targetTakingTheFocusTooLateGetsNothingAndNeitherDoesTheBar()
    {
        Target chat(Target::Kind::Xlib, ChatTitle, QStringLiteral("400x300+600+100"),
                    {QStringLiteral("--focus-delay"), QStringLiteral("5000")});
        QVERIFY2(chat.ready(), qPrintable(chat.diagnostics()));
        Profile profile;
        profile.setUp(ChatTitle, {{"Late", "never~typed^"}, {"Other", "wrong"}});
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        ClickMacroButton(bar, 0, 2);
        // The target takes the focus about five seconds after the click; nothing follows it.
        QVERIFY(WaitFor([&] { return ActiveWindow() == chat.window(); }, 8000));
        QTest::qWait(1000);
        QCOMPARE(chat.received(), QString());
        QVERIFY(app.running());
        QCOMPARE(FindWindows(ExactTitle("Brindle Deck"), app.pid()).size(), 1);
        // Neither a message nor the special-mode prompt that a tilde in the bar opens.
        QCOMPARE(app.waitForWindow(QStringLiteral("dialog"), 300), WindowId(0));
        QVERIFY(FindWindows(ExactTitle("Special Mode"), app.pid()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(CommandsE2E)
#include "tst_e2e_commands.moc"
