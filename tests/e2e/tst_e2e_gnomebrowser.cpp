// The real program on a headless GNOME Shell with our extension types into Chromium and
// Firefox, native Wayland windows showing a chat page: every macro arrives exactly, the
// page never reloads and no key acts as a browser shortcut.

#include "appdriver.h"
#include "browsertarget.h"
#include "gnomeprobe.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace brindle::e2e;
namespace gnome = brindle::e2e::gnome;

namespace {

std::optional<gnome::View> BrowserView()
{
    for (const gnome::View &v : gnome::Views())
        if (v.title.contains(BrowserTarget::Title))
            return v;
    return std::nullopt;
}

// The program with the chat macros, its bar found where the shell shows it.
class ChatBar final {
public:
    explicit ChatBar(const QList<QPair<QString, QString>> &macros) : m_count(int(macros.size()))
    {
        m_profile.setUp(BrowserTarget::Title, macros);
        m_profile.putSetting(QStringLiteral("Other"), QStringLiteral("TargetMatch"),
                             QStringLiteral("contains"));
        m_app.start();
        // Shown, focused, and laid out: the same place twice in a row.
        std::optional<gnome::View> last;
        gnome::WaitFor([&] {
            const std::optional<gnome::View> v = gnome::FocusedView();
            if (!v || v->title != QStringLiteral("Brindle Deck"))
                return false;
            const bool settled = last && v->id == last->id && v->x == last->x && v->y == last->y &&
                                 v->width == last->width && v->height == last->height;
            last = v;
            if (settled)
                m_view = *v;
            return settled;
        });
        QTest::qWait(200);
    }
    bool shown() const { return m_view.id != 0; }
    QByteArray output() { return m_app.output(); }
    void click(int index) const
    {
        constexpr int toolbarHeight = 27;
        const double row = double(m_view.height - toolbarHeight) / m_count;
        gnome::Click(m_view.x + m_view.width / 2, m_view.y + toolbarHeight + int(row * index + row / 2));
    }

private:
    Profile m_profile;
    App m_app{m_profile};
    gnome::View m_view;
    int m_count;
};

} // namespace

class GnomeBrowserE2E final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1"); }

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
        // BRINDLE_TEST_VERBOSE: the page's events as well, shown when the text is wrong.
        const bool verbose = qEnvironmentVariableIsSet("BRINDLE_TEST_VERBOSE");
        QVERIFY2(chat.start(90000, verbose), qPrintable(chat.diagnostics()));
        std::optional<gnome::View> view;
        QVERIFY(gnome::WaitFor([&] { return (view = BrowserView()).has_value(); }));
        const QString title = view->title;

        ChatBar bar(cases.macros);
        QVERIFY2(bar.shown(), bar.output().constData());
        QString typed;
        for (int k = 0; k < cases.macros.size(); ++k) {
            QElapsedTimer took;
            took.start();
            bar.click(k);
            typed += cases.expected[k];
            const bool exact = chat.waitForText(typed, 90000);
            if (!exact && verbose)
                qInfo("%s", qPrintable(chat.events().join(u'\n')));
            QVERIFY2(exact, qPrintable(cases.macros[k].first + QStringLiteral(": ") +
                                       chat.received().mid(typed.size() - cases.expected[k].size())));
            qInfo("%s: %lld ms", qPrintable(cases.macros[k].first), took.elapsed());
        }
        QCOMPARE(chat.loads(), 1);
        QCOMPARE(chat.strays(), QStringList());
        QCOMPARE(BrowserView().value_or(gnome::View()).title, title);
    }

    // A browser reads a key's code as the key it is on a PC keyboard: "(" and ")" went on
    // the keypad's parentheses and reached Firefox with no code. Every key the page sees
    // has the code of a main block key, or is the named key the macro asked for.
    void keysHaveMainBlockCodes_data() { macrosArriveExactly_data(); }
    void keysHaveMainBlockCodes()
    {
        QFETCH(int, browser);
        BrowserTarget chat(BrowserTarget::Browser(browser), BrowserTarget::Wayland);
        QVERIFY2(chat.start(90000, true), qPrintable(chat.diagnostics()));
        QVERIFY(gnome::WaitFor([&] { return BrowserView().has_value(); }));
        const QString line = QStringLiteral("f(x) = (a+b)*c/2; [ok] {y} <z> !?");
        ChatBar bar({{QStringLiteral("Brackets"), line}});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QVERIFY2(chat.waitForText(line + QLatin1Char('\n'), 15000), qPrintable(chat.received()));
        static const QRegularExpression code(QStringLiteral(" keydown key=(\\S+) code=(\\S*) "));
        int keys = 0;
        for (const QString &event : chat.events()) {
            const QRegularExpressionMatch m = code.match(event);
            if (!m.hasMatch())
                continue;
            ++keys;
            const QString c = m.captured(2);
            const bool mainBlock = c.startsWith(QLatin1String("Key")) ||
                                   c.startsWith(QLatin1String("Digit")) ||
                                   QStringList{QStringLiteral("Minus"),       QStringLiteral("Equal"),
                                               QStringLiteral("BracketLeft"), QStringLiteral("BracketRight"),
                                               QStringLiteral("Semicolon"),   QStringLiteral("Quote"),
                                               QStringLiteral("Backquote"),   QStringLiteral("Backslash"),
                                               QStringLiteral("Comma"),       QStringLiteral("Period"),
                                               QStringLiteral("Slash"),       QStringLiteral("IntlBackslash"),
                                               QStringLiteral("Space"),       QStringLiteral("Enter"),
                                               QStringLiteral("ShiftLeft"),   QStringLiteral("ShiftRight"),
                                               QStringLiteral("ControlLeft"), QStringLiteral("AltRight")}
                                       .contains(c);
            QVERIFY2(mainBlock, qPrintable(event));
        }
        qInfo("%d key events", keys);
    }

    // The first thing a fresh browser is typed is a key and then text: nothing has shown
    // yet how it answers text, and the text must still come after the key.
    void firstTextAfterAKey_data() { macrosArriveExactly_data(); }
    void firstTextAfterAKey()
    {
        QFETCH(int, browser);
        BrowserTarget chat(BrowserTarget::Browser(browser), BrowserTarget::Wayland);
        QVERIFY2(chat.start(), qPrintable(chat.diagnostics()));
        QVERIFY(gnome::WaitFor([&] { return BrowserView().has_value(); }));
        ChatBar bar({{QStringLiteral("Enter, then text"), QString::fromUtf8("^ünd ß")}});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QVERIFY2(chat.waitForText(QString::fromUtf8("\nünd ß\n"), 15000), qPrintable(chat.received()));
    }

    // The browser reads nothing for a while in the middle of a file, as one held up by a
    // busy machine does: then the keys and the text it had not read come at once, and
    // each line's text still comes after the Enter of the line before. A line first, so
    // that the extension has seen how the browser answers text.
    void linesStayApartWhileTheBrowserIsHeldUp_data() { macrosArriveExactly_data(); }
    void linesStayApartWhileTheBrowserIsHeldUp()
    {
        QFETCH(int, browser);
        QTemporaryDir files;
        const ChatMacros cases = MakeChatMacros(files);
        const qsizetype file = 2;
        BrowserTarget chat(BrowserTarget::Browser(browser), BrowserTarget::Wayland);
        const bool verbose = qEnvironmentVariableIsSet("BRINDLE_TEST_VERBOSE");
        QVERIFY2(chat.start(90000, verbose), qPrintable(chat.diagnostics()));
        QVERIFY(gnome::WaitFor([&] { return BrowserView().has_value(); }));
        ChatBar bar({{QStringLiteral("Line"), QString::fromUtf8("ü")}, cases.macros[file]});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QVERIFY2(chat.waitForText(QString::fromUtf8("ü\n"), 15000), qPrintable(chat.received()));
        bar.click(1);
        QVERIFY(gnome::WaitFor([&] { return chat.messages().size() >= 3; }));
        chat.suspend();
        QTest::qWait(1500);
        chat.resume();
        const bool exact = chat.waitForText(QString::fromUtf8("ü\n") + cases.expected[file], 90000);
        if (!exact && verbose)
            qInfo("%s", qPrintable(chat.events().join(u'\n')));
        QVERIFY2(exact, qPrintable(chat.received()));
    }
};

QTEST_GUILESS_MAIN(GnomeBrowserE2E)
#include "tst_e2e_gnomebrowser.moc"
