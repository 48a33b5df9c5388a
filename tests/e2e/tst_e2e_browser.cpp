// The real program types into Chromium and Firefox, native X11 windows under openbox,
// showing a chat page: every macro arrives exactly, the page never reloads and no key
// acts as a browser shortcut.
#include "appdriver.h"
#include "browsertarget.h"

#include <QTest>

using namespace brindle::e2e;

// Each data row starts one browser and waits for its window before starting the program, so the
// target exists at the first click. The macros are then clicked one at a time, each awaited before
// the next. Load count, strays and window title are compared once at the end, covering the whole
// run.
class BrowserE2E final : public QObject {
    Q_OBJECT

private slots:
    void macrosArriveExactly_data()
    {
        QTest::addColumn<int>("browser");
        QTest::newRow("Chromium") << int(BrowserTarget::Chromium);
        QTest::newRow("Firefox") << int(BrowserTarget::Firefox);
    }
    void macrosArriveExactly()
    {
        QFETCH(int, browser);
        QTemporaryDir files;
        const ChatMacros cases = MakeChatMacros(files);

        BrowserTarget chat(BrowserTarget::Browser(browser), BrowserTarget::X11);
        QVERIFY2(chat.start(), qPrintable(chat.diagnostics()));
        WindowId window = 0;
        // value(0) turns an empty result into 0, so polling goes on until the window appears.
        QVERIFY(WaitFor([&] {
            window = FindWindows(QRegularExpression::escape(BrowserTarget::Title)).value(0);
            return window != 0;
        }));
        const QString title =
            Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)});

        Profile profile;
        profile.setUp(BrowserTarget::Title, cases.macros);
        // Browsers add their own name to the page title, so the window's whole title differs from
        // Title.
        profile.putSetting(QStringLiteral("Other"), QStringLiteral("TargetMatch"),
                           QStringLiteral("contains"));
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());
        QString typed;
        for (int k = 0; k < cases.macros.size(); ++k) {
            ClickMacroButton(bar, k, int(cases.macros.size()));
            // The expected text accumulates: at k = 1 it is expected[0] + expected[1]. The failure
            // message skips the earlier macros' share.
            typed += cases.expected[k];
            QVERIFY2(chat.waitForText(typed, 60000),
                     qPrintable(cases.macros[k].first + QStringLiteral(": ") +
                                chat.received().mid(typed.size() - cases.expected[k].size())));
        }
        // The one load is the page's first.
        QCOMPARE(chat.loads(), 1);
        QCOMPARE(chat.strays(), QStringList());
        QCOMPARE(Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)}),
                 title);
    }
};

QTEST_GUILESS_MAIN(BrowserE2E)
#include "tst_e2e_browser.moc"
