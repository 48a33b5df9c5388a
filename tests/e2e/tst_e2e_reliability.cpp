// A file send that goes wrong half way: the target goes away, or the keyboard has no
// spare key left for a character the layout lacks. The send ends quietly, nothing lands
// in another window, and the keyboard is left exactly as it was.
#include "appdriver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <QElapsedTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

using namespace brindle::e2e;

namespace {

const QString ChatTitle = QStringLiteral("Chat Target");
const QString BystanderTitle = QStringLiteral("Bystander");

// Our own look at the server, behind the program's back.
class Keyboard final {
public:
    Keyboard() : m_dpy(XOpenDisplay(nullptr)) {}
    ~Keyboard()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    bool isOpen() const { return m_dpy != nullptr; }

    std::vector<int> keysDown()
    {
        char keys[32] = {};
        XQueryKeymap(m_dpy, keys);
        std::vector<int> down;
        for (int i = 0; i < 256; ++i)
            if (keys[i / 8] & (1 << (i % 8)))
                down.push_back(i);
        return down;
    }

    // Every keysym of every keycode.
    std::vector<KeySym> mapping()
    {
        int minKey = 0, maxKey = 0, perKeycode = 0;
        XDisplayKeycodes(m_dpy, &minKey, &maxKey);
        KeySym *syms = XGetKeyboardMapping(m_dpy, KeyCode(minKey), maxKey - minKey + 1, &perKeycode);
        std::vector<KeySym> all(syms, syms + (maxKey - minKey + 1) * perKeycode);
        XFree(syms);
        return all;
    }

    // Puts a symbol on every keycode that has none, so no spare key is left, and four
    // groups on the first of them, so no key of the layout has a group to spare either;
    // returns the keycodes taken.
    std::vector<int> occupyEveryPlace()
    {
        int minKey = 0, maxKey = 0, perKeycode = 0;
        XDisplayKeycodes(m_dpy, &minKey, &maxKey);
        KeySym *syms = XGetKeyboardMapping(m_dpy, KeyCode(minKey), maxKey - minKey + 1, &perKeycode);
        std::vector<int> taken;
        for (int kc = minKey; kc <= maxKey; ++kc) {
            const KeySym *row = syms + (kc - minKey) * perKeycode;
            if (std::all_of(row, row + perKeycode, [](KeySym s) { return s == NoSymbol; }))
                taken.push_back(kc);
        }
        XFree(syms);
        KeySym filler = XK_VoidSymbol;
        for (int kc : taken)
            XChangeKeyboardMapping(m_dpy, kc, 1, &filler, 1);
        XSync(m_dpy, False);
        if (XkbDescPtr xkb = taken.empty() ? nullptr : XkbGetMap(m_dpy, XkbKeySymsMask, XkbUseCoreKbd)) {
            const int kc = taken.front();
            if (KeySym *out = XkbResizeKeySyms(xkb, KeyCode(kc), XkbNumKbdGroups)) {
                std::fill_n(out, XkbNumKbdGroups, filler);
                XkbSymMapPtr map = &xkb->map->key_sym_map[kc];
                std::fill_n(map->kt_index, XkbNumKbdGroups, XkbOneLevelIndex);
                map->group_info = XkbSetNumGroups(0, XkbNumKbdGroups);
                map->width = 1;
                XkbMapChangesRec changes{};
                changes.changed = XkbKeySymsMask;
                changes.first_key_sym = KeyCode(kc);
                changes.num_key_syms = 1;
                XkbChangeMap(m_dpy, xkb, &changes);
            }
            XkbFreeKeyboard(xkb, 0, True);
            XSync(m_dpy, False);
        }
        return taken;
    }

    void freeKeys(const std::vector<int> &codes)
    {
        KeySym none = NoSymbol;
        for (int kc : codes)
            XChangeKeyboardMapping(m_dpy, kc, 1, &none, 1);
        XSync(m_dpy, False);
    }

    // The client behind `window` loses its connection, as when its process is killed.
    void killClient(WindowId window)
    {
        XKillClient(m_dpy, Window(window));
        XSync(m_dpy, False);
    }

    // Gives a window another title, as a program does that opens a new document.
    void setTitle(WindowId window, const QByteArray &title)
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(title.constData());
        const int length = int(title.size());
        XChangeProperty(m_dpy, Window(window), XInternAtom(m_dpy, "_NET_WM_NAME", False),
                        XInternAtom(m_dpy, "UTF8_STRING", False), 8, PropModeReplace, bytes, length);
        XChangeProperty(m_dpy, Window(window), XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, length);
        XSync(m_dpy, False);
    }

    // Asks the window to close, as its close button does.
    void askToClose(WindowId window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(window);
        event.xclient.message_type = XInternAtom(m_dpy, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(m_dpy, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_dpy, Window(window), False, NoEventMask, &event);
        XSync(m_dpy, False);
    }

private:
    Display *m_dpy;
};

// Many lines that need far more characters than the layout has, so spare keys are bound
// and rebound all along the send.
QByteArray UnicodeRichLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("%1 привет κόσμε ĉu ŝi ŭ 日本語 ünïcödé ΣΩΨ ЖЩЮ\n").arg(i);
    return text.toUtf8();
}

QByteArray NumberedLines(int count)
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += "line " + QByteArray::number(i) + "\n";
    return bytes;
}

int LinesIn(const QString &text)
{
    return int(text.count(u'\n'));
}

// The program started on a profile of its own with `macros` for the chat target, and its
// bar (0 when it did not show).
struct StartedApp final {
    explicit StartedApp(const QList<QPair<QString, QString>> &macros)
    {
        profile.setUp(ChatTitle, macros);
        app.start();
        bar = app.mainWindow();
    }
    // Clicks the only macro, a file, and waits until `lines` lines of it reached `chat`.
    bool sendFileUntil(const Target &chat, int lines) const
    {
        ClickMacroButton(bar, 0, 1);
        return WaitFor([&] { return LinesIn(chat.received()) >= lines; }, 30000);
    }

    Profile profile;
    App app{profile};
    WindowId bar = 0;
};

QList<QPair<QString, QString>> FileMacro(const QString &path)
{
    return {{QStringLiteral("File"), QStringLiteral("FILE:") + path}};
}

} // namespace

class ReliabilityE2E final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_keyboard.isOpen(), "no X display: run under tests/e2e/display.sh"); }

    void targetGoneMidFileEndsQuietly_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("killed");
        QTest::newRow("Xlib window killed") << int(Target::Kind::Xlib) << true;
        QTest::newRow("Xlib window closed") << int(Target::Kind::Xlib) << false;
        QTest::newRow("Qt text box killed") << int(Target::Kind::Qt) << true;
    }
    void targetGoneMidFileEndsQuietly()
    {
        QFETCH(int, kind);
        QFETCH(bool, killed);
        QTemporaryDir files;
        const QByteArray content = UnicodeRichLines(400);
        const QString path = WriteFile(files, QStringLiteral("long.txt"), content);
        const std::vector<KeySym> before = m_keyboard.mapping();

        Target bystander(Target::Kind::Xlib, BystanderTitle, QStringLiteral("300x200+100+500"));
        QVERIFY(bystander.ready());
        auto chat = std::make_unique<Target>(Target::Kind(kind), ChatTitle);
        QVERIFY(chat->ready());
        StartedApp run(FileMacro(path));
        QVERIFY2(run.bar, run.app.output().constData());

        ClickMacroButton(run.bar, 0, 1);
        QVERIFY2(WaitFor([&] { return chat->received().size() > 200; }, 30000), qPrintable(chat->received()));
        const WindowId gone = chat->window();
        if (killed)
            m_keyboard.killClient(gone);
        else
            m_keyboard.askToClose(gone);
        // Whatever has the focus next must get nothing: give it to a window that records.
        // The pointer rests there too, for a server that sends keys to the window under it.
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("600")});
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QString::number(bystander.window())});

        // The send notices at its next look at the target; it gives up within the
        // activation timeout and puts the keyboard back.
        QVERIFY2(
            WaitFor([&] { return m_keyboard.mapping() == before && m_keyboard.keysDown().empty(); }, 15000),
            "the keyboard mapping was not restored or a key is held");
        QTest::qWait(3000);
        QVERIFY(m_keyboard.mapping() == before);
        QCOMPARE(m_keyboard.keysDown(), std::vector<int>{});
        QCOMPARE(bystander.received(), QString());
        QVERIFY2(run.app.running(), run.app.output().constData());
        QVERIFY(!FindWindows(ExactTitle(ChatTitle)).contains(gone));
        // The send was cut short, not finished before the target went.
        QVERIFY(chat->received().size() < QString::fromUtf8(content).size());
        QCOMPARE(run.app.waitForWindow(QStringLiteral("dialog"), 500), WindowId(0)); // quietly: no message
    }

    // With every place taken, a character the layout lacks cannot be given a key: what
    // comes before it stays typed, the send stops there, and the keyboard is as it was.
    void noPlaceLeftStopsTheSendCleanly()
    {
        QTemporaryDir files;
        const QString path =
            WriteFile(files, QStringLiteral("mixed.txt"),
                      "plain line\r\nsecond (ascii)\r\nthird \xd0\xb6 here\r\nnever typed\r\n");
        const std::vector<int> taken = m_keyboard.occupyEveryPlace();
        QVERIFY(!taken.empty());
        const std::vector<KeySym> before = m_keyboard.mapping();

        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        StartedApp run({{QStringLiteral("File"), QStringLiteral("FILE:") + path},
                        {QStringLiteral("After"), QStringLiteral("still works")}});
        QVERIFY2(run.bar, run.app.output().constData());

        ClickMacroButton(run.bar, 0, 2);
        const QString typed = QStringLiteral("plain line\nsecond (ascii)\nthird ");
        QVERIFY2(chat.waitForText(typed), qPrintable(chat.received()));
        QTest::qWait(1500);
        QCOMPARE(chat.received(), typed);
        QVERIFY(m_keyboard.mapping() == before);
        QCOMPARE(m_keyboard.keysDown(), std::vector<int>{});
        QVERIFY2(run.app.running(), run.app.output().constData());

        // The program is unharmed: the next macro types as usual.
        ClickMacroButton(run.bar, 1, 2);
        QVERIFY2(chat.waitForText(typed + QStringLiteral("still works\n")), qPrintable(chat.received()));
        m_keyboard.freeKeys(taken);
    }

    // Exit Program chosen in the middle of a long file: the program ends at once, and the
    // target gets at most the line that was under way.
    void exitProgramInAPauseEndsAtOnce()
    {
        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("long.txt"), NumberedLines(2000));
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        StartedApp run(FileMacro(path));
        QVERIFY2(run.bar, run.app.output().constData());

        QVERIFY2(run.sendFileUntil(chat, 10), qPrintable(chat.received()));
        // The command menu, opened between two lines: the send waits while it is open.
        ClickMacroButton(run.bar, 0, 1, 3);
        QVERIFY2(run.app.waitForPopup(), "the command menu did not open");
        QTest::qWait(300);
        const int before = LinesIn(chat.received());
        QElapsedTimer timer;
        timer.start();
        PressKeysHere(QStringLiteral("x")); // E&xit Program
        QVERIFY2(run.app.waitForExit(10000), "the program did not end");
        const qint64 took = timer.elapsed();
        qInfo("the program ended %lld ms after Exit Program, %d lines typed", took, before);
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
        QTest::qWait(500);
        const QString got = chat.received();
        QVERIFY2(LinesIn(got) <= before + 1,
                 qPrintable(QStringLiteral("%1 lines after %2").arg(LinesIn(got)).arg(before)));
        QVERIFY(QString::fromUtf8(NumberedLines(2000)).startsWith(got));
        // The unload steps ran.
        QVERIFY(run.profile.setting(QStringLiteral("Window"), QStringLiteral("X")) != QString());
    }

    // The bar takes the focus in the middle of a macro: the keys typed before the send
    // sees it gone arrive in the bar once the send has stopped, every other one an Enter.
    // Read as the user's on the focused macro button, it would start the macro over.
    // Whether any arrive depends on where the server puts the focus change among our
    // requests (about half the time between two batches, where none do): three rounds.
    void keysInFlightDoNothingInTheBar()
    {
        constexpr int Lines = 10000;
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        StartedApp run({{QStringLiteral("Lines"), QStringLiteral("x^").repeated(Lines)}});
        QVERIFY2(run.bar, run.app.output().constData());

        for (int round = 0; round < 3; ++round) {
            const int before = LinesIn(chat.received());
            ClickMacroButton(run.bar, 0, 1);
            QVERIFY2(WaitFor([&] { return LinesIn(chat.received()) >= before + 2; }, 10000),
                     qPrintable(chat.received()));
            ActivateWindow(run.bar);
            QTest::qWait(2000);
            // Stopped part way, or else started over and typed all of it again.
            const int typed = LinesIn(chat.received()) - before;
            QVERIFY2(typed < Lines, qPrintable(QStringLiteral("round %1: %2 lines").arg(round).arg(typed)));
        }
    }

    // A kill or a logout in the middle of a file whose characters the layout lacks: the
    // keyboard comes back as it was, no key is down, and the settings are saved.
    void terminationSignalEndsTheRunCleanly_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignalEndsTheRunCleanly()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir files;
        const QByteArray content = UnicodeRichLines(2000);
        const QString path = WriteFile(files, QStringLiteral("unicode.txt"), content);
        const std::vector<KeySym> before = m_keyboard.mapping();
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        StartedApp run(FileMacro(path));
        QVERIFY2(run.bar, run.app.output().constData());

        QVERIFY2(run.sendFileUntil(chat, 20), qPrintable(chat.received()));
        QVERIFY2(m_keyboard.mapping() != before, "no spare key was bound: the case tests nothing");
        ::kill(pid_t(run.app.pid()), signalNumber);
        QVERIFY2(run.app.waitForExit(10000), "the program did not end");
        QCOMPARE(run.app.exitCode(), 0);

        QVERIFY2(m_keyboard.mapping() == before, "the keyboard mapping was not restored");
        QCOMPARE(m_keyboard.keysDown(), std::vector<int>{});
        QVERIFY(run.profile.setting(QStringLiteral("Window"), QStringLiteral("X")) != QString());
        QCOMPARE(run.profile.setting(QStringLiteral("Other"), QStringLiteral("Target")), ChatTitle);
        QTest::qWait(300);
        QVERIFY(LinesIn(chat.received()) < 2000);
    }

    // Another window takes the target's title while a file is sent: the file goes on into
    // the window it began in, and the newcomer gets nothing.
    void windowTakingTheTitleMidFileGetsNothing()
    {
        QTemporaryDir files;
        const QByteArray content = NumberedLines(600);
        const QString path = WriteFile(files, QStringLiteral("lines.txt"), content);
        // Older than the target, so a lookup by title would find it first.
        Target other(Target::Kind::Xlib, BystanderTitle, QStringLiteral("300x200+100+500"));
        QVERIFY(other.ready());
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        StartedApp run(FileMacro(path));
        QVERIFY2(run.bar, run.app.output().constData());

        QVERIFY2(run.sendFileUntil(chat, 10), qPrintable(chat.received()));
        m_keyboard.setTitle(other.window(), ChatTitle.toUtf8());

        QVERIFY2(chat.waitForText(QString::fromUtf8(content), 60000),
                 qPrintable(QStringLiteral("%1 lines").arg(LinesIn(chat.received()))));
        QCOMPARE(other.received(), QString());
        QVERIFY2(run.app.running(), run.app.output().constData());
    }

    // Stored values no person would choose: the program starts, shows its bar, closes
    // normally, and keeps every macro and the target it had.
    void nonsenseSettingsStillStartAndLoseNothing_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("far off screen") << QByteArray("X=-1e9\nY=1e9\n");
        QTest::newRow("beyond every screen and float")
            << QByteArray("X=3e38\nY=-3e38\nWidth=3e38\nHeight=3e38\n");
        QTest::newRow("negative and zero size") << QByteArray("Width=-2300\nHeight=0\n");
        QTest::newRow("not numbers") << QByteArray(
            "X=left\nY=\nWidth=nan\nHeight=inf\nOnTop=yes\nToolOn=-7.5\n");
    }
    void nonsenseSettingsStillStartAndLoseNothing()
    {
        QFETCH(QByteArray, stored);
        Profile profile;
        profile.setUp(ChatTitle, {{QStringLiteral("One"), QStringLiteral("first, text")},
                                  {QStringLiteral("Two"), QStringLiteral("second text")}});
        QFile conf(profile.settingsFile());
        QVERIFY(conf.open(QIODevice::Append));
        conf.write("[Window]\n" + stored);
        conf.close();

        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());
        QVERIFY(app.running());
        CloseWindow(bar);
        QVERIFY2(app.waitForExit(), "the program did not close");
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(profile.setting(QStringLiteral("Other"), QStringLiteral("Target")), ChatTitle);
        QCOMPARE(profile.setting(QStringLiteral("Buttons"), QStringLiteral("Text0")),
                 QStringLiteral("first, text"));
        QCOMPARE(profile.setting(QStringLiteral("Buttons"), QStringLiteral("Text1")),
                 QStringLiteral("second text"));
        QCOMPARE(profile.setting(QStringLiteral("Buttons"), QStringLiteral("Number")), QStringLiteral("2"));
    }

private:
    Keyboard m_keyboard;
};

QTEST_GUILESS_MAIN(ReliabilityE2E)
#include "tst_e2e_reliability.moc"
