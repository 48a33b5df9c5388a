// The real program on KDE Plasma, under a headless KWin (see kwin.sh) that grants it its
// protocols through the program's own desktop entry: clicks on its macro buttons type into
// a GTK entry (zenity), the Qt recording window, and Chromium and Firefox showing a chat
// page, native Wayland clients.

#include "appdriver.h"
#include "browsertarget.h"
#include "kwinprobe.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace brindle::e2e;
namespace kwin = brindle::e2e::kwin;

namespace {

const QString ChatTitle = QStringLiteral("Chat Target");
const QString OwnAppId = QStringLiteral("org.brindledeck.BrindleDeck");

// A window that records what it is typed: the Qt recording window (as a chat's message
// box, QtChat: Enter sends, Shift+Enter breaks the line), or zenity, which prints what it
// got when Enter presses its OK.
class Chat final {
public:
    enum Kind { Gtk, Qt, QtChat };
    Chat(kwin::Probe &probe, Kind kind, const QString &title) : m_probe(probe), m_kind(kind), m_title(title)
    {
    }
    ~Chat()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool start()
    {
        static int counter = 0;
        m_out = QDir::current().absoluteFilePath(QStringLiteral("chat%1.txt").arg(++counter));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (m_kind == Gtk) {
            // Through a shell, its output to a file and no input: started with pipes
            // of ours, zenity kept its dialog open on Enter (3 of 3 runs).
            m_process.start(QStringLiteral("sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("exec zenity --entry --title \"$0\" > \"$1\" < /dev/null"),
                             m_title, m_out});
        } else {
            m_process.setStandardOutputFile(QProcess::nullDevice());
            QStringList args{QStringLiteral("--title"), m_title, QStringLiteral("--out"), m_out};
            if (m_kind == QtChat)
                args << QStringLiteral("--chat") << QStringLiteral("1");
            m_process.start(QStringLiteral(BRINDLE_QT_TARGET), args);
        }
        return m_process.waitForStarted(5000) &&
               WaitFor(
                   [&] {
                       for (const kwin::Seen &w : m_probe.windows())
                           if (w.title == m_title && w.active)
                               return m_kind == Gtk || QFile::exists(m_out + QStringLiteral(".ready"));
                       return false;
                   },
                   15000);
    }
    QString text()
    {
        QFile file(m_out);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString waitForText(const QString &expected)
    {
        QString now;
        WaitFor([&] { return (now = text()) == expected; }, 20000);
        return now;
    }

private:
    kwin::Probe &m_probe;
    Kind m_kind;
    QString m_title, m_out;
    QProcess m_process;
};

// The program started with some macros, and its bar as KWin shows it. `mode`: how the
// target names its window (none: the settings say nothing of it).
class Bar final {
public:
    // `buttons`: further keys of the macros' section, such as their line breaks.
    Bar(kwin::Probe &probe, const QString &target, const QList<QPair<QString, QString>> &macros,
        const QString &mode = {}, const QString &outputFile = {},
        const QList<QPair<QString, QString>> &buttons = {})
        : m_probe(probe), m_count(int(macros.size()))
    {
        m_profile.setUp(target, macros);
        for (const auto &[key, value] : buttons)
            m_profile.putSetting(QStringLiteral("Buttons"), key, value);
        if (!mode.isEmpty())
            m_profile.putSetting(QStringLiteral("Other"), QStringLiteral("TargetMatch"), mode);
        if (!outputFile.isEmpty())
            m_app.writeOutputTo(outputFile);
        m_app.start();
        // Shown, active, and laid out: the same place twice in a row.
        kwin::Seen last;
        WaitFor(
            [&] {
                for (const kwin::Seen &w : m_probe.windows()) {
                    if (w.appId != OwnAppId || w.title != QStringLiteral("Brindle Deck") || !w.active)
                        continue;
                    const bool settled = w.width > 0 && w.x == last.x && w.y == last.y &&
                                         w.width == last.width && w.height == last.height;
                    last = w;
                    if (settled)
                        m_bar = w;
                    return settled;
                }
                return false;
            },
            15000);
        QTest::qWait(200);
    }
    bool shown() const { return m_bar.width > 0; }
    QByteArray output() { return m_app.output(); }
    // Button `index` of the buttons that run top to bottom below the toolbar.
    void click(int index) const
    {
        constexpr int toolbarHeight = 27;
        const double row = double(m_bar.height - toolbarHeight) / m_count;
        m_probe.click(m_bar.x + m_bar.width / 2, m_bar.y + toolbarHeight + int(row * index + row / 2));
    }

private:
    kwin::Probe &m_probe;
    Profile m_profile;
    App m_app{m_profile};
    kwin::Seen m_bar;
    int m_count;
};

} // namespace

class KWinE2E final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_probe.ready(), "KWin did not grant the test its protocols"); }

    void macrosArriveExactlyInAQtWindow()
    {
        QTemporaryDir files;
        const ExactMacros exact =
            MakeExactMacros(files, QString::fromUtf8("é € ж 日本 ß ñ Ω ✓ 😀"), QString::fromUtf8(" 日"));
        Chat chat(m_probe, Chat::Qt, ChatTitle);
        QVERIFY(chat.start());
        Bar bar(m_probe, ChatTitle, exact.macros);
        QVERIFY2(bar.shown(), bar.output().constData());
        QString typed;
        for (int k = 0; k < exact.macros.size(); ++k) {
            bar.click(k);
            typed += exact.expected[k];
            // What the program said, should a macro not arrive whole.
            QVERIFY2(chat.waitForText(typed) == typed,
                     qPrintable(chat.text() + QLatin1Char('|') + bar.output()));
        }
    }

    // A chat that sends at Enter and breaks the line at Shift+Enter: each line a message
    // from a macro whose lines are, one message with its lines in it from a macro or a
    // FILE: macro that is one message. No shortcut fires.
    void lineBreaksStayInOneMessage()
    {
        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("three.txt"), "one\ntwo\r\n\nthree\n");
        Chat chat(m_probe, Chat::QtChat, ChatTitle);
        QVERIFY(chat.start());
        Bar bar(m_probe, ChatTitle,
                {{QStringLiteral("Lines"), QStringLiteral("a^b")},
                 {QStringLiteral("Message"), QStringLiteral("c^d")},
                 {QStringLiteral("File message"), QStringLiteral("FILE:") + path}},
                {}, {},
                {{QStringLiteral("LineBreaks1"), QStringLiteral("message")},
                 {QStringLiteral("LineBreaks2"), QStringLiteral("message")}});
        QVERIFY2(bar.shown(), bar.output().constData());
        const QStringList sent{QStringLiteral("a\nb\n"), QString::fromUtf8("c\u21b5d\n"),
                               QString::fromUtf8("one\u21b5two\u21b5\u21b5three\n")};
        QString expected;
        for (int k = 0; k < 3; ++k) {
            bar.click(k);
            expected += sent[k];
            QVERIFY2(chat.waitForText(expected) == expected,
                     qPrintable(chat.text() + QLatin1Char('|') + bar.output()));
        }
        QTest::qWait(300);
        QCOMPARE(chat.text(), expected);
    }

    // Into the browsers: every macro exactly (emoji into Chromium through the clipboard),
    // the page loaded once, and its title unchanged: no key acted as a browser shortcut.
    void macrosArriveExactlyInBrowsers_data()
    {
        QTest::addColumn<int>("browser");
        QTest::newRow("Chromium") << int(BrowserTarget::Chromium);
        QTest::newRow("Firefox") << int(BrowserTarget::Firefox);
    }
    void macrosArriveExactlyInBrowsers()
    {
        QFETCH(int, browser);
        QTemporaryDir files;
        const ChatMacros cases = MakeChatMacros(files);
        BrowserTarget chat(BrowserTarget::Browser(browser), BrowserTarget::Wayland);
        QVERIFY2(chat.start(), qPrintable(chat.diagnostics()));
        kwin::Seen page;
        QVERIFY(WaitFor(
            [&] {
                for (const kwin::Seen &w : m_probe.windows())
                    if (w.active && w.title.contains(BrowserTarget::Title))
                        page = w;
                return page.width > 0;
            },
            15000));

        Bar bar(m_probe, BrowserTarget::Title, cases.macros, QStringLiteral("contains"));
        QVERIFY2(bar.shown(), bar.output().constData());
        QString typed;
        for (int k = 0; k < cases.macros.size(); ++k) {
            bar.click(k);
            typed += cases.expected[k];
            QVERIFY2(chat.waitForText(typed, 120000),
                     qPrintable(cases.macros[k].first + QStringLiteral(": ") +
                                chat.received().mid(typed.size() - cases.expected[k].size()) +
                                QLatin1Char('|') + bar.output()));
        }
        QCOMPARE(chat.loads(), 1);
        QCOMPARE(chat.strays(), QStringList());
        QStringList titles;
        for (const kwin::Seen &w : m_probe.windows())
            if (w.appId == page.appId)
                titles << w.title;
        QCOMPARE(titles, QStringList{page.title});
    }

    // The bar never asks KWin for the focus itself: when it did (Qt's Wayland client asks
    // each time the focus moves inside a window), the bar's request after a click could
    // come after the send had activated the chat window, and took the focus back a line
    // or two into the send. What it asks is read in its Wayland trace, as whether the
    // request comes in time to do harm is a matter of milliseconds.
    void theBarNeverAsksForTheFocus()
    {
        Chat chat(m_probe, Chat::Qt, ChatTitle);
        QVERIFY(chat.start());
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("trace.txt"));
        qputenv("WAYLAND_DEBUG", "client");
        Bar bar(m_probe, ChatTitle, {{"One", "one"}, {"Two", "two"}}, {}, trace);
        qunsetenv("WAYLAND_DEBUG");
        QVERIFY(bar.shown());
        bar.click(0);
        QCOMPARE(chat.waitForText(QStringLiteral("one\n")), QStringLiteral("one\n"));
        bar.click(1);
        QCOMPARE(chat.waitForText(QStringLiteral("one\ntwo\n")), QStringLiteral("one\ntwo\n"));
        QTest::qWait(300);
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString said = QString::fromUtf8(file.readAll());
        QVERIFY2(said.contains(QLatin1String("xdg_toplevel")), "no Wayland trace");
        const QRegularExpression asks(
            QStringLiteral("-> xdg_activation_v1@\\d+\\.(get_activation_token|activate)\\("));
        const QRegularExpressionMatch asked = asks.match(said);
        QVERIFY2(!asked.hasMatch(), qPrintable(said.mid(std::max(0, int(asked.capturedStart()) - 600), 900)));
    }

    // zenity takes one line: Enter presses its OK, and it prints what it got.
    void macroArrivesExactlyInAGtkEntry()
    {
        const QString text = QStringLiteral("Shift: ABC !@#$&*_ \"q\" <> ? | :; é € ж 日本 ß ✓ 😀");
        Chat chat(m_probe, Chat::Gtk, ChatTitle);
        QVERIFY(chat.start());
        Bar bar(m_probe, ChatTitle, {{"Hi", text}});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QCOMPARE(chat.waitForText(text + QLatin1Char('\n')), text + QLatin1Char('\n'));
    }

    // Only the window with the whole title gets the keys, not those whose titles begin
    // with it, opened before and after it.
    void onlyTheExactTitleIsTypedInto()
    {
        Chat before(m_probe, Chat::Qt, ChatTitle + QStringLiteral(" 2"));
        QVERIFY(before.start());
        Chat chat(m_probe, Chat::Qt, ChatTitle);
        QVERIFY(chat.start());
        Chat after(m_probe, Chat::Qt, ChatTitle + QStringLiteral(" (old)"));
        QVERIFY(after.start());
        Bar bar(m_probe, ChatTitle, {{"Hi", "for the chat é"}});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QCOMPARE(chat.waitForText(QStringLiteral("for the chat é\n")), QStringLiteral("for the chat é\n"));
        QTest::qWait(300);
        QCOMPARE(before.text(), QString());
        QCOMPARE(after.text(), QString());
    }

    // Of two windows a part of whose titles the target is, the one used last gets the
    // macro: not the newest.
    void ofTwoMatchingWindowsTheOneFocusedLastReceives()
    {
        Chat first(m_probe, Chat::Qt, QStringLiteral("#general - Chat"));
        QVERIFY(first.start());
        Chat second(m_probe, Chat::Qt, QStringLiteral("(3) #general - Chat"));
        QVERIFY(second.start());
        Bar bar(m_probe, QStringLiteral("#general"), {{"One", "one"}, {"Two", "two"}},
                QStringLiteral("contains"));
        QVERIFY2(bar.shown(), bar.output().constData());

        Chat *chats[] = {&first, &second};
        const QString titles[] = {QStringLiteral("#general - Chat"), QStringLiteral("(3) #general - Chat")};
        QString expected[2];
        for (int round = 0; round < 3; ++round) {
            const int which = round % 2; // the older of the two first: the newer had the focus
            m_probe.activate(titles[which]);
            QVERIFY(WaitFor(
                [&] {
                    for (const kwin::Seen &w : m_probe.windows())
                        if (w.active)
                            return w.title == titles[which];
                    return false;
                },
                5000));
            bar.click(which);
            expected[which] += which ? QStringLiteral("two\n") : QStringLiteral("one\n");
            QCOMPARE(chats[which]->waitForText(expected[which]), expected[which]);
            QCOMPARE(first.text(), expected[0]);
            QCOMPARE(second.text(), expected[1]);
        }
    }

    // The bar takes the focus in the middle of a long macro: typing stops, within a line,
    // and the keys in flight do nothing in the bar (an Enter on the macro button would
    // start it over). Six rounds, as whether keys are in flight depends on timing: with
    // our keys' times read on the wrong clock, one round in about six started over.
    void focusOnTheBarStopsTheSend()
    {
        constexpr int Lines = 10000;
        Chat chat(m_probe, Chat::Qt, ChatTitle);
        QVERIFY(chat.start());
        Bar bar(m_probe, ChatTitle, {{QStringLiteral("Lines"), QStringLiteral("xé^").repeated(Lines)}});
        QVERIFY2(bar.shown(), bar.output().constData());
        auto lines = [&] { return int(chat.text().count(u'\n')); };
        for (int round = 0; round < 6; ++round) {
            const int before = lines();
            bar.click(0);
            QVERIFY2(WaitFor([&] { return lines() >= before + 2; }, 15000),
                     qPrintable(chat.text().right(200)));
            m_probe.activate(QStringLiteral("Brindle Deck"));
            QTest::qWait(1000);
            const int stopped = lines();
            QTest::qWait(1000);
            QCOMPARE(lines(), stopped);
            QVERIFY(stopped - before < Lines);
        }
    }

    // With no window of that title, a click types nothing anywhere.
    void missingTargetTypesNothing()
    {
        Chat other(m_probe, Chat::Qt, ChatTitle + QStringLiteral(" (away)"));
        QVERIFY(other.start());
        Bar bar(m_probe, ChatTitle, {{"Hi", "nobody"}});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QTest::qWait(1500);
        QCOMPARE(other.text(), QString());
    }

    // A copy of the program elsewhere is not the one the desktop entry names, so KWin
    // grants it nothing: it says what is missing and how to add it, in one line, and with
    // no X server to fall back on it ends.
    void ungrantedProgramSaysWhatIsMissing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("kde forced") << QStringList{QStringLiteral("--backend=kde")};
        QTest::newRow("chosen at start") << QStringList();
    }
    void ungrantedProgramSaysWhatIsMissing()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("brindledeck"));
        QVERIFY(QFile::copy(QStringLiteral(BRINDLE_APP), copy));
        Profile profile;
        QProcess app;
        QProcessEnvironment env = profile.environment();
        env.remove(QStringLiteral("DISPLAY"));
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(profile.workDir());
        app.start(copy, arguments);
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(app.readAllStandardError());
        QVERIFY2(said.contains(
                     QLatin1String("X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_"
                                   "management")) &&
                     said.contains(QLatin1String("~/.local/share/applications")),
                 qPrintable(said));
        QCOMPARE(said.count(QLatin1Char('\n')), 1);
    }

private:
    kwin::Probe m_probe;
};

QTEST_MAIN(KWinE2E)
#include "tst_e2e_kwin.moc"
