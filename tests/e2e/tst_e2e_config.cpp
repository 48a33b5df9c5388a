// The configuration dialog of the real program: an edited macro is typed at the next click.
#include "appdriver.h"

#include <QTest>

using namespace brindle::e2e;

namespace {
const QString ChatTitle = QStringLiteral("Chat Target");
}

class ConfigE2E final : public QObject {
    Q_OBJECT

private slots:
    void editedMacroIsStoredAndTyped()
    {
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY2(chat.ready(), qPrintable(chat.diagnostics()));
        Profile profile;
        profile.setUp(ChatTitle, {{"First", "old text"}, {"Second", "second"}});
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        QVERIFY2(app.chooseFromMenu(bar, 1, 2, QStringLiteral("c")), "no popup menu"); // "&Configure..."
        const WindowId dialog = app.waitForTitled(QStringLiteral("Configure"), 5000);
        QVERIFY2(dialog, "no Configure dialog");
        QCOMPARE(WindowType(dialog), QStringLiteral("dialog"));

        // The first macro is shown, its caption selected in "Button Text", which has the focus;
        // "PowWow Text" selects all of itself when the focus comes in.
        TypeText(dialog, QStringLiteral("Edited"));
        PressKeys(dialog, QStringLiteral("Tab"));
        TypeText(dialog, QStringLiteral("configured + typed (ok)"));
        ClickAt(dialog, 192, 332); // "OK": 2160, 4800 twips; 1455 x 375
        QVERIFY(WaitFor([&] { return FindWindows(ExactTitle("Configure"), app.pid()).isEmpty(); }, 5000));

        // OK writes the macros at once.
        QCOMPARE(profile.setting("Buttons", "Cap0"), QStringLiteral("Edited"));
        QCOMPARE(profile.setting("Buttons", "Text0"), QStringLiteral("configured + typed (ok)"));
        QCOMPARE(profile.setting("Buttons", "Number"), QStringLiteral("2"));
        QCOMPARE(profile.setting("Buttons", "Text1"), QStringLiteral("second"));

        ClickMacroButton(bar, 0, 2);
        QVERIFY2(chat.waitForText("configured + typed (ok)\n"), qPrintable(chat.received()));
        ClickMacroButton(bar, 1, 2);
        QVERIFY2(chat.waitForText("configured + typed (ok)\nsecond\n"), qPrintable(chat.received()));
    }

    // The target is picked from the windows open now, not typed.
    void targetPickedFromOpenWindowsIsTyped()
    {
        const QString chatTitle = QStringLiteral("Some Chat - room");
        Target chat(Target::Kind::Xlib, chatTitle);
        QVERIFY2(chat.ready(), qPrintable(chat.diagnostics()));
        Profile profile;
        profile.setUp(QStringLiteral("No Such Window"), {{"Hi", "picked, not typed"}});
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        QVERIFY2(app.chooseFromMenu(bar, 0, 1, QStringLiteral("c")), "no popup menu"); // "&Configure..."
        const WindowId dialog = app.waitForTitled(QStringLiteral("Configure"), 5000);
        QVERIFY2(dialog, "no Configure dialog");

        PressKeys(dialog, QStringLiteral("ctrl+Tab")); // the "Other" page
        PressKeys(dialog, QStringLiteral("ctrl+Tab"));
        // `Targ` has the focus on that page; F4 opens its list, as a click on its arrow does.
        PressKeys(dialog, QStringLiteral("F4"));
        QVERIFY2(app.waitForPopup(5000), "the target list did not open");
        PressKeysHere(QStringLiteral("S")); // the one title that starts with S
        PressKeysHere(QStringLiteral("Return"));
        ClickAt(dialog, 192, 332); // "OK"
        QVERIFY(WaitFor([&] { return FindWindows(ExactTitle("Configure"), app.pid()).isEmpty(); }, 5000));

        ClickMacroButton(bar, 0, 1);
        QVERIFY2(chat.waitForText("picked, not typed\n"), qPrintable(chat.received()));

        CloseWindow(bar);
        QVERIFY(app.waitForExit());
        QCOMPARE(profile.setting("Other", "Target"), chatTitle);
    }
};

QTEST_GUILESS_MAIN(ConfigE2E)
#include "tst_e2e_config.moc"
