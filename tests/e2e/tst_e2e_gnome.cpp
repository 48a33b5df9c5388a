// The real program on a headless GNOME Shell with our extension (see gnome.sh): clicks on
// its macro buttons type into a GTK text view and the Qt recording window, native and as
// an X11 program through the shell's Xwayland.

#include "appdriver.h"
#include "gnomeprobe.h"

#include <QTemporaryDir>
#include <QTest>

using namespace brindle::e2e;
namespace gnome = brindle::e2e::gnome;

namespace {

const QString ChatTitle = QStringLiteral("Chat Target");
const QString OwnAppId = QStringLiteral("org.brindledeck.BrindleDeck");

// The program started with some macros, and its bar as the shell shows it. `mode`: how
// the target names its window (none: the settings say nothing of it).
class Bar final {
public:
    // `buttons`: further keys of the macros' section, such as their line breaks.
    Bar(const QString &target, const QList<QPair<QString, QString>> &macros, const QString &mode = {},
        const QList<QPair<QString, QString>> &buttons = {})
        : m_count(int(macros.size()))
    {
        m_profile.setUp(target, macros);
        for (const auto &[key, value] : buttons)
            m_profile.putSetting(QStringLiteral("Buttons"), key, value);
        if (!mode.isEmpty())
            m_profile.putSetting(QStringLiteral("Other"), QStringLiteral("TargetMatch"), mode);
        m_app.start();
        // Shown, focused, and laid out: the same place twice in a row.
        gnome::View last;
        gnome::WaitFor([&] {
            for (const gnome::View &v : gnome::Views()) {
                if (v.appId != OwnAppId || v.title != QStringLiteral("Brindle Deck") || !v.focused)
                    continue;
                const bool settled = v.id == last.id && v.x == last.x && v.y == last.y &&
                                     v.width == last.width && v.height == last.height;
                last = v;
                if (settled)
                    m_view = v;
                return settled;
            }
            return false;
        });
        QTest::qWait(200);
    }
    bool shown() const { return m_view.id != 0; }
    quint64 id() const { return m_view.id; }
    QByteArray output() { return m_app.output(); }
    // Button `index` of the buttons that run top to bottom below the toolbar.
    void click(int index) const
    {
        constexpr int toolbarHeight = 27;
        const double row = double(m_view.height - toolbarHeight) / m_count;
        gnome::Click(m_view.x + m_view.width / 2, m_view.y + toolbarHeight + int(row * index + row / 2));
    }
    // Clicks button `index` and waits until the send has given the focus to `chat` and
    // had time to type a short macro, or a file of a few lines.
    void send(int index, quint64 chat) const
    {
        click(index);
        gnome::WaitFor([&] {
            const std::optional<gnome::View> v = gnome::FocusedView();
            return v && v->id == chat;
        });
        QTest::qWait(3000);
    }

private:
    Profile m_profile;
    App m_app{m_profile};
    gnome::View m_view;
    int m_count;
};

} // namespace

class GnomeE2E final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt draws no title bar of its own, so the bar's buttons are where the shell
        // says the window is.
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    }

    void macrosArriveExactly_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("GTK text view") << int(gnome::RecordingTarget::Gtk);
        QTest::newRow("Qt text box") << int(gnome::RecordingTarget::Qt);
        // An X11 program, through the shell's Xwayland: a window like the others.
        QTest::newRow("X11 Qt text box") << int(gnome::RecordingTarget::QtX11);
    }
    void macrosArriveExactly()
    {
        QFETCH(int, kind);
        QTemporaryDir files;
        const ExactMacros exact =
            MakeExactMacros(files, QString::fromUtf8("é € ж 日本 ß ñ Ω ✓"), QString::fromUtf8(" 日"));
        gnome::RecordingTarget chat(gnome::RecordingTarget::Kind(kind), ChatTitle);
        QVERIFY(chat.start());
        Bar bar(ChatTitle, exact.macros);
        QVERIFY2(bar.shown(), bar.output().constData());
        QString sent;
        for (int k = 0; k < exact.macros.size(); ++k) {
            bar.send(k, chat.viewId());
            // Keys into an X11 window pass Xwayland too, and text committed line by line
            // into Qt 6.8 waits for its frames: the file may take longer than the wait,
            // and the next click would stop it. (The GTK view tells nothing yet.)
            sent += exact.expected[k];
            if (kind != gnome::RecordingTarget::Gtk)
                QVERIFY2(chat.waitForText(sent) == sent,
                         qPrintable(chat.text() + QLatin1Char('|') + bar.output()));
        }
        const QString typed = exact.expected.join(QString());
        QCOMPARE(chat.waitForText(typed), typed);
    }

    // A chat that sends at Enter and breaks the line at Shift+Enter: each line a message
    // from a macro whose lines are, one message with its lines in it from a macro or a
    // FILE: macro that is one message. No shortcut fires.
    void lineBreaksStayInOneMessage()
    {
        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("three.txt"), "one\ntwo\r\n\nthree\n");
        gnome::RecordingTarget chat(gnome::RecordingTarget::QtChat, ChatTitle);
        QVERIFY(chat.start());
        Bar bar(ChatTitle,
                {{QStringLiteral("Lines"), QStringLiteral("a^b")},
                 {QStringLiteral("Message"), QStringLiteral("c^d")},
                 {QStringLiteral("File message"), QStringLiteral("FILE:") + path}},
                {},
                {{QStringLiteral("LineBreaks1"), QStringLiteral("message")},
                 {QStringLiteral("LineBreaks2"), QStringLiteral("message")}});
        QVERIFY2(bar.shown(), bar.output().constData());
        const QStringList sent{QStringLiteral("a\nb\n"), QString::fromUtf8("c\u21b5d\n"),
                               QString::fromUtf8("one\u21b5two\u21b5\u21b5three\n")};
        QString expected;
        for (int k = 0; k < 3; ++k) {
            bar.send(k, chat.viewId());
            expected += sent[k];
            QVERIFY2(chat.waitForText(expected) == expected,
                     qPrintable(chat.text() + QLatin1Char('|') + bar.output()));
        }
        QTest::qWait(300);
        QCOMPARE(chat.text(), expected);
    }

    // Only the window with the whole title gets the keys, not one whose title merely
    // begins with it that had the focus, nor the bar.
    void onlyTheExactTitleIsTypedInto()
    {
        gnome::RecordingTarget before(gnome::RecordingTarget::Qt, ChatTitle + QStringLiteral(" 2"));
        QVERIFY(before.start());
        gnome::RecordingTarget chat(gnome::RecordingTarget::Gtk, ChatTitle);
        QVERIFY(chat.start());
        gnome::RecordingTarget after(gnome::RecordingTarget::Qt, ChatTitle + QStringLiteral(" (old)"));
        QVERIFY(after.start());
        Bar bar(ChatTitle, {{"Hi", "for the chat"}});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.send(0, chat.viewId());
        QCOMPARE(chat.waitForText(QStringLiteral("for the chat\n")), QStringLiteral("for the chat\n"));
        QCOMPARE(before.text(), QString());
        QCOMPARE(after.text(), QString());
    }

    // A target titled like the bar itself: the bar is never taken for it, another
    // program's window of that title is.
    void ownWindowsAreNeverTheTarget()
    {
        gnome::RecordingTarget stranger(gnome::RecordingTarget::Qt, QStringLiteral("Brindle Deck"));
        QVERIFY(stranger.start());
        Bar bar(QStringLiteral("Brindle Deck"), {{"Hi", "not for us"}});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QCOMPARE(stranger.waitForText(QStringLiteral("not for us\n")), QStringLiteral("not for us\n"));
    }

    // Two windows of the application the target names: the one focused last gets the
    // macro, also when it was focused without being raised (the other is on top then).
    void ofTwoWindowsOfTheApplicationTheOneFocusedLastReceives()
    {
        gnome::RecordingTarget first(gnome::RecordingTarget::Qt, QStringLiteral("Room A - Chat"));
        QVERIFY(first.start());
        gnome::RecordingTarget second(gnome::RecordingTarget::Qt, QStringLiteral("Room B - Chat"));
        QVERIFY(second.start());
        Bar bar(QStringLiteral("brindle-qt-target"), {{"One", "one"}, {"Two", "two"}},
                QStringLiteral("application"));
        QVERIFY2(bar.shown(), bar.output().constData());

        gnome::RecordingTarget *targets[] = {&first, &second};
        QString expected[2];
        for (int round = 0; round < 3; ++round) {
            const int which = round % 2; // the older of the two first: the newer had the focus
            gnome::Focus(targets[which]->viewId());
            QVERIFY(gnome::WaitFor([&] {
                const std::optional<gnome::View> v = gnome::FocusedView();
                return v && v->id == targets[which]->viewId();
            }));
            bar.send(which, targets[which]->viewId());
            expected[which] += which ? QStringLiteral("two\n") : QStringLiteral("one\n");
            QCOMPARE(targets[which]->waitForText(expected[which]), expected[which]);
            QCOMPARE(first.text(), expected[0]);
            QCOMPARE(second.text(), expected[1]);
        }
    }

    // The bar takes the focus in the middle of a long macro: typing stops there, and
    // does not start over.
    void stopsWhenTheTargetLosesTheFocus()
    {
        constexpr int Lines = 3000;
        gnome::RecordingTarget chat(gnome::RecordingTarget::Qt, ChatTitle);
        QVERIFY(chat.start());
        Bar bar(ChatTitle, {{QStringLiteral("Lines"), QStringLiteral("x^").repeated(Lines)}});
        QVERIFY2(bar.shown(), bar.output().constData());
        auto lines = [&] { return int(chat.text().count(u'\n')); };
        bar.click(0);
        QVERIFY2(gnome::WaitFor([&] { return lines() >= 2; }), qPrintable(chat.text()));
        gnome::Activate(bar.id());
        QTest::qWait(1000);
        const int stopped = lines();
        QTest::qWait(1000);
        QCOMPARE(lines(), stopped);
        QVERIFY(stopped < Lines);
    }

    // With no window of that title, a click types nothing anywhere.
    void missingTargetTypesNothing()
    {
        gnome::RecordingTarget other(gnome::RecordingTarget::Qt, ChatTitle + QStringLiteral(" (away)"));
        QVERIFY(other.start());
        Bar bar(ChatTitle, {{"Hi", "nobody"}});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QTest::qWait(1500);
        QCOMPARE(other.text(), QString());
    }
};

QTEST_MAIN(GnomeE2E)
#include "tst_e2e_gnome.moc"
