// The real program under a headless sway types into Chromium and Firefox, native Wayland
// windows showing a chat page: every macro arrives exactly (emoji into Chromium through
// the clipboard, which is the user's again afterwards), the page never reloads and no
// key acts as a browser shortcut.

#include "browsertarget.h"
#include "swaybar.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace brindle::e2e;
namespace sway = brindle::e2e::sway;

class WaylandBrowserE2E final : public QObject {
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

        BrowserTarget chat(BrowserTarget::Browser(browser), BrowserTarget::Wayland);
        QVERIFY2(chat.start(), qPrintable(chat.diagnostics()));
        std::optional<sway::View> page;
        QVERIFY(sway::WaitFor([&] {
            page = sway::FocusedView();
            return page && page->title.contains(BrowserTarget::Title);
        }));

        sway::Bar bar(BrowserTarget::Title, cases.macros, QStringLiteral("contains"));
        QVERIFY2(bar.shown(), bar.output().constData());
        QString typed;
        for (int k = 0; k < cases.macros.size(); ++k) {
            bar.click(int(k));
            typed += cases.expected[k];
            QVERIFY2(chat.waitForText(typed, 120000),
                     qPrintable(cases.macros[k].first + QStringLiteral(": ") +
                                chat.received().mid(typed.size() - cases.expected[k].size())));
        }
        QCOMPARE(chat.loads(), 1);
        QCOMPARE(chat.strays(), QStringList());
        const std::optional<sway::View> after = sway::FocusedView();
        QVERIFY(after && after->id == page->id);
        QCOMPARE(after->title, page->title);
    }
};

QTEST_GUILESS_MAIN(WaylandBrowserE2E)
#include "tst_e2e_waylandbrowser.moc"
