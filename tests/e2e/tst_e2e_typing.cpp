// Clicking a macro button types into the real target window, and only into it.
#include "appdriver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace brindle::e2e;

namespace {

const QString ChatTitle = QStringLiteral("Chat Target");

// The bar started with a single macro, for the tests that click it once.
class OneMacroBar final {
public:
    // The profile is filled before the program starts, as the settings have to be there when it
    // reads them. The constructor checks nothing itself: a bar that never came up leaves `m_bar`
    // at 0, so a test asks `shown()` before it clicks.
    explicit OneMacroBar(const QString &text)
    {
        m_profile.setUp(ChatTitle, {{QStringLiteral("Hi"), text}});
        m_app.start();
        m_bar = m_app.mainWindow();
    }
    bool shown() const { return m_bar != 0; }
    void click() const { ClickMacroButton(m_bar, 0, 1); }
    bool running() const { return m_app.running(); }

private:
    Profile m_profile;
    // Declared after `m_profile`, which it is built from: members are made in this order and
    // destroyed in reverse, so the profile outlives the program that uses it.
    App m_app{m_profile};
    WindowId m_bar = 0;
};

} // namespace

// Each test opens its recording windows first, then starts the bar on a fresh profile that names
// `ChatTitle`, clicks by button index and button count, and compares all the text the window has
// received so far. Where a test expects nothing, or nothing more, it waits a fixed time before it
// looks, since missing keys give no event to wait for.
class TypingE2E final : public QObject {
    Q_OBJECT

private slots:
    void macrosArriveExactly_data()
    {
        // The kind travels as an int, which QTest can store without a metatype for the enum; the
        // test casts it back.
        QTest::addColumn<int>("kind");
        QTest::newRow("plain Xlib window") << int(Target::Kind::Xlib);
        QTest::newRow("Qt text box") << int(Target::Kind::Qt);
    }
    void macrosArriveExactly()
    {
        QFETCH(int, kind);
        // Removed with its content at the end of the test, so it has to stand until the last macro
        // has been typed.
        QTemporaryDir files;
        const ExactMacros exact = MakeExactMacros(files, QString::fromUtf8("é € ж 日本 ß"));
        const QList<QPair<QString, QString>> &macros = exact.macros;
        const QStringList &expected = exact.expected;

        Target chat(Target::Kind(kind), ChatTitle);
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, macros);
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());
        QString typed;
        for (int k = 0; k < macros.size(); ++k) {
            ClickMacroButton(bar, k, int(macros.size()));
            // The window keeps what it got before, so the expectation grows: after the second
            // macro it is `expected[0] + expected[1]`. A key lost or doubled between two clicks
            // shows up here too.
            typed += expected[k];
            QVERIFY2(chat.waitForText(typed), qPrintable(chat.received()));
        }
        QCOMPARE(ActiveWindow(), chat.window());
    }

    void minimisedMaximisedTargetComesBackMaximised()
    {
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        const QString id = QString::number(chat.window());
        // wmctrl gets the window's number in hexadecimal, so 4194307 is passed as 0x400003;
        // xdotool below takes the decimal form.
        Run("wmctrl", {"-i", "-r", QStringLiteral("0x%1").arg(chat.window(), 0, 16), "-b",
                       "add,maximized_vert,maximized_horz"});
        // The window manager acts on the request in its own time. Without this wait the window
        // could be minimised before it was ever maximised.
        QVERIFY(WaitFor([&] { return WindowState(chat.window()).contains("MAXIMIZED_VERT"); }));
        Run("xdotool", {"windowminimize", "--sync", id});
        QVERIFY(WaitFor([&] { return WindowState(chat.window()).contains("HIDDEN"); }));

        OneMacroBar bar(QStringLiteral("hello"));
        QVERIFY(bar.shown());
        bar.click();
        QVERIFY2(chat.waitForText("hello\n"), qPrintable(chat.received()));
        const QStringList state = WindowState(chat.window());
        // Both directions are checked, as a window can be maximised in one of them only.
        QVERIFY2(state.contains("MAXIMIZED_VERT") && state.contains("MAXIMIZED_HORZ"),
                 qPrintable(state.join(' ')));
        QVERIFY(!state.contains("HIDDEN"));
    }

    void minimisedNormalTargetComesBackNormal()
    {
        Target chat(Target::Kind::Qt, ChatTitle);
        QVERIFY(chat.ready());
        // Taken before minimising, as the place the window has to return to.
        const Rect before = Geometry(chat.window());
        Run("xdotool", {"windowminimize", "--sync", QString::number(chat.window())});
        QVERIFY(WaitFor([&] { return WindowState(chat.window()).contains("HIDDEN"); }));

        OneMacroBar bar(QStringLiteral("hello"));
        QVERIFY(bar.shown());
        bar.click();
        QVERIFY2(chat.waitForText("hello\n"), qPrintable(chat.received()));
        QVERIFY(!WindowState(chat.window()).contains("MAXIMIZED_VERT"));
        // openbox animates the way back from the taskbar; the window ends where it was.
        Rect after;
        // The result of the wait is not used: each try stores the geometry in `after`, so on a
        // timeout the check below fails and prints the last one seen.
        WaitFor([&] { return (after = Geometry(chat.window())) == before; }, 3000);
        QVERIFY2(after == before, qPrintable(QStringLiteral("%1,%2 %3x%4 -> %5,%6 %7x%8")
                                                 .arg(before.x)
                                                 .arg(before.y)
                                                 .arg(before.width)
                                                 .arg(before.height)
                                                 .arg(after.x)
                                                 .arg(after.y)
                                                 .arg(after.width)
                                                 .arg(after.height)));
    }

    void targetBehindAnotherWindowIsRaisedInPlace()
    {
        Target chat(Target::Kind::Xlib, ChatTitle, "400x300+500+100");
        QVERIFY(chat.ready());
        Target other(Target::Kind::Xlib, "Other Window", "400x300+520+120");
        QVERIFY(other.ready());
        // The test means something only if the other window, opened later and overlapping the
        // first, really has the focus before the click.
        QCOMPARE(ActiveWindow(), other.window());
        const Rect before = Geometry(chat.window());

        OneMacroBar bar(QStringLiteral("raised"));
        QVERIFY(bar.shown());
        bar.click();
        QVERIFY2(chat.waitForText("raised\n"), qPrintable(chat.received()));
        QCOMPARE(other.received(), QString());
        QCOMPARE(ActiveWindow(), chat.window());
        QCOMPARE(Geometry(chat.window()), before);
    }

    void windowWhoseTitleOnlyBeginsWithTheTargetIsLeftAlone()
    {
        Target longer(Target::Kind::Xlib, ChatTitle + " 2");
        QVERIFY(longer.ready());
        OneMacroBar bar(QStringLiteral("nobody"));
        QVERIFY(bar.shown());
        bar.click();
        // Time for wrong keys to arrive; checked at once, the text would be empty even if the bar
        // had picked this window.
        QTest::qWait(2000);
        QCOMPARE(longer.received(), QString());
        QVERIFY(bar.running());
    }

    // What Windows Notepad saves as "Unicode": UTF-16, little endian, with a byte order mark.
    void utf16TextFileTypesItsText()
    {
        QTemporaryDir files;
        // The literal is split after \x9F because a hex escape takes in every hex digit that
        // follows, and the next letter is an "e".
        const QString text = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                               "e (1+1) \xE6\x97\xA5\xE6\x9C\xAC\r\nzweite ~ Zeile\r\n");
        QByteArray bytes("\xFF\xFE");
        for (const QChar c : text) {
            // Low byte first, as the mark FF FE announces: "ü" (U+00FC) becomes FC 00 and "日"
            // (U+65E5) becomes E5 65.
            bytes += char(c.unicode() & 0xFF);
            bytes += char(c.unicode() >> 8);
        }
        const QString path = WriteFile(files, QStringLiteral("notepad.txt"), bytes);
        Target chat(Target::Kind::Qt, ChatTitle);
        QVERIFY(chat.ready());
        OneMacroBar bar(QStringLiteral("FILE:") + path);
        QVERIFY(bar.shown());

        bar.click();

        // A CR LF pair counts as one line break, and the break that ends the file gets no second
        // Enter after it.
        const QString expected = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QVERIFY2(chat.waitForText(expected), qPrintable(chat.received()));
        QTest::qWait(500);
        QCOMPARE(chat.received(), expected);
    }

    // A named pipe is no text file: the user is told so, nothing is typed, nothing waits
    // for a writer, and the bar goes on working.
    void namedPipeIsNotTyped()
    {
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("pipe.txt"));
        // Nobody opens the pipe for writing, so a plain blocking open for reading would hang the
        // bar.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, {{QStringLiteral("Pipe"), QStringLiteral("FILE:") + path},
                                  {QStringLiteral("After"), QStringLiteral("still here")}});
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        ClickMacroButton(bar, 0, 2);
        const WindowId message = app.waitForWindow(QStringLiteral("dialog"));
        QVERIFY2(message, app.output().constData());
        QCOMPARE(chat.received(), QString());
        // The message is closed before the second macro is clicked, which then shows that the bar
        // still works.
        PressKeys(message, QStringLiteral("Return"));

        ClickMacroButton(bar, 1, 2);
        QVERIFY2(chat.waitForText(QStringLiteral("still here\n")), qPrintable(chat.received()));
    }

    // A chat that sends at Enter and breaks the line at Shift+Enter gets a message for
    // each line of a macro or a file that is each line a message, and one message with
    // its lines in it from one that is one message: from a macro's carets, a FILE:
    // macro and Send File. No shortcut fires, and no Shift stays down: the key a user
    // types next is typed as it is.
    void lineBreaksStayInOneMessage()
    {
        QTemporaryDir files;
        // Mixed on purpose: a bare LF, a CR LF and an empty line, which must come out as one, one
        // and two breaks in a row.
        const QString path = WriteFile(files, QStringLiteral("three.txt"), "one\ntwo\r\n\nthree\n");
        Target chat(Target::Kind::Qt, ChatTitle, QStringLiteral("400x300+600+100"),
                    {QStringLiteral("--chat"), QStringLiteral("1")});
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, {{QStringLiteral("Lines"), QStringLiteral("a^b")},
                                  {QStringLiteral("Message"), QStringLiteral("c^d")},
                                  {QStringLiteral("File message"), QStringLiteral("FILE:") + path},
                                  {QStringLiteral("File lines"), QStringLiteral("FILE:") + path}});
        // The number in the key is the macro's index: 1 and 2 are one message each, while 0 and 3
        // have no entry and send line by line.
        profile.putSetting(QStringLiteral("Buttons"), QStringLiteral("LineBreaks1"),
                           QStringLiteral("message"));
        profile.putSetting(QStringLiteral("Buttons"), QStringLiteral("LineBreaks2"),
                           QStringLiteral("message"));
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        const QString fileMessage = QString::fromUtf8("one\u21b5two\u21b5\u21b5three\n");
        // In the recorded text "↵" is a break inside a message and "\n" is a message sent. So
        // "a^b" gives two messages, "c^d" one, and the same file gives either, depending on its
        // macro's setting.
        const QStringList sent{QStringLiteral("a\nb\n"), QString::fromUtf8("c\u21b5d\n"), fileMessage,
                               QStringLiteral("one\ntwo\n\nthree\n")};
        QString expected;
        for (int k = 0; k < 4; ++k) {
            ClickMacroButton(bar, k, 4);
            expected += sent[k];
            QVERIFY2(chat.waitForText(expected), qPrintable(chat.received()));
        }

        QVERIFY2(app.chooseFromMenu(bar, 0, 4, QStringLiteral("f")), "no popup menu"); // "Send &File..."
        const WindowId dialog = app.waitForTitled(QStringLiteral("Which File do you want to Paste?"));
        QVERIFY2(dialog, app.output().constData());
        // The check box by its mnemonic, then back to the file's name ("File &name").
        PressKeys(dialog, QStringLiteral("alt+m"));
        PressKeys(dialog, QStringLiteral("alt+n"));
        TypeText(dialog, path);
        PressKeys(dialog, QStringLiteral("Return"));
        // With the box switched, Send File must give the same single message as the third macro.
        expected += fileMessage;
        QVERIFY2(chat.waitForText(expected), qPrintable(chat.received()));

        Run(QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(chat.window())});
        // Pressed without any modifier: a Shift left down by the bar would turn it into "X". No
        // Enter follows, so the expected text gains the letter alone.
        Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("x")});
        expected += u'x';
        QVERIFY2(chat.waitForText(expected), qPrintable(chat.received()));
        QTest::qWait(300);
        QCOMPARE(chat.received(), expected);
    }
};

// The test process gets no GUI application of its own; it only drives windows of other programs.
QTEST_GUILESS_MAIN(TypingE2E)
#include "tst_e2e_typing.moc"
