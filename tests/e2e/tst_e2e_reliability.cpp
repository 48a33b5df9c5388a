// A file send that goes wrong half way: the target goes away, or the keyboard has no
// spare key left for a character the layout lacks. The send ends quietly, nothing lands
// in another window, and the keyboard is left exactly as it was.
#include "appdriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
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

    // How many keymap changes the server has told of since the last call: every client
    // hears of each, asked or not.
    int mappingChanges()
    {
        if (m_xkbEvents < 0) {
            int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
            XkbQueryExtension(m_dpy, &opcode, &m_xkbEvents, &error, &major, &minor);
            XkbSelectEvents(m_dpy, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
        }
        XSync(m_dpy, False);
        int changes = 0;
        while (XPending(m_dpy)) {
            XEvent event;
            XNextEvent(m_dpy, &event);
            changes +=
                event.type == m_xkbEvents && reinterpret_cast<XkbEvent &>(event).any.xkb_type == XkbMapNotify;
        }
        return changes;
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

    // The whole keymap as xkbcomp writes it out.
    QByteArray keymap()
    {
        QProcess dump;
        dump.start(
            QStringLiteral("xkbcomp"),
            {QStringLiteral("-xkb"), QString::fromLocal8Bit(DisplayString(m_dpy)), QStringLiteral("-")});
        dump.waitForFinished(10000);
        return dump.readAllStandardOutput();
    }

    XkbStateRec state()
    {
        XkbStateRec state{};
        XkbGetState(m_dpy, XkbUseCoreKbd, &state);
        return state;
    }
    int lockedGroup() { return state().locked_group; }
    unsigned lockedMods() { return state().locked_mods; }

    // What the key of `keycode` types now, in the group in force.
    KeySym typedBy(int keycode) { return XkbKeycodeToKeysym(m_dpy, KeyCode(keycode), state().group, 0); }
    int keycodeOf(KeySym keysym) { return XKeysymToKeycode(m_dpy, keysym); }

    // The groups the keyboard has, as XKB counts them to wrap the locked group: the most
    // of any key.
    int groups()
    {
        int groups = 0;
        if (XkbDescPtr xkb = XkbGetKeyboard(m_dpy, XkbControlsMask, XkbUseCoreKbd)) {
            if (XkbGetControls(m_dpy, XkbAllControlsMask, xkb) == Success)
                groups = xkb->ctrls->num_groups;
            XkbFreeKeyboard(xkb, 0, True);
        }
        return groups;
    }

    // Keys pressed as on the user's keyboard (XTest from this connection), by keycode: the
    // physical key, whatever its symbols.
    void press(const std::vector<int> &keycodes)
    {
        for (int code : keycodes)
            XTestFakeKeyEvent(m_dpy, unsigned(code), True, CurrentTime);
        for (auto it = keycodes.rbegin(); it != keycodes.rend(); ++it)
            XTestFakeKeyEvent(m_dpy, unsigned(*it), False, CurrentTime);
        XSync(m_dpy, False);
    }
    // The layout's own group switch of the tests' keymap (grp:alt_shift_toggle).
    void switchLayout() { press({keycodeOf(XK_Alt_L), keycodeOf(XK_Shift_L)}); }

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
    int m_xkbEvents = -1;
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

// Lines of ideographs from a set of 400: most of their places lie beyond the first level of
// the first group, typed with a group or a level locked.
QByteArray IdeographLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 40; ++k) {
            const char32_t c = 0x4e00 + char32_t((i * 7 + k * 13) % 400);
            text += QString::fromUcs4(&c, 1);
        }
        text += QLatin1Char('\n');
    }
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

// A file macro, and a plain one to type once the keyboard is back.
const QString Hello = QStringLiteral("hello, (world) 42");
QList<QPair<QString, QString>> FileAndHello(const QString &path)
{
    return {{QStringLiteral("File"), QStringLiteral("FILE:") + path}, {QStringLiteral("Hello"), Hello}};
}

// The processes that watch over the keyboard for the program run on `profile`: the ones
// named so whose runtime folder is the profile's.
QList<qint64> KeyboardWatchdogs(const Profile &profile,
                                const QByteArray &variable = QByteArrayLiteral("XDG_RUNTIME_DIR"),
                                const QString &folder = QStringLiteral("runtime"))
{
    QList<qint64> found;
    const QByteArray runtime = variable + '=' + QFile::encodeName(profile.path(folder));
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "brindledeck-kbd" ||
            !environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(runtime))
            found << pid.toLongLong();
    }
    return found;
}

// Stops the program (SIGSTOP) at a moment when the keyboard's locks are in the state
// `wanted` asks for. False when none was caught.
bool StopWhen(Keyboard &keyboard, qint64 pid, const std::function<bool(int group, unsigned mods)> &wanted)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        ::kill(pid_t(pid), SIGSTOP);
        QTest::qWait(30); // what it had sent is taken
        if (wanted(keyboard.lockedGroup(), keyboard.lockedMods()))
            return true;
        ::kill(pid_t(pid), SIGCONT);
        QTest::qWait(int(QRandomGenerator::global()->bounded(5, 40)));
    }
    return false;
}

// At a moment when a place of ours is being typed, its group or level locked: the state a
// kill then leaves.
bool StopWhileOursIsLocked(Keyboard &keyboard, qint64 pid, int userGroup, unsigned userMods)
{
    return StopWhen(keyboard, pid,
                    [&](int group, unsigned mods) { return group != userGroup || mods != userMods; });
}

// The keyboard as a test saves it: the whole keymap, the locked group and modifiers.
struct KeyboardState final {
    QByteArray keymap;
    int group = 0;
    unsigned mods = 0;
    friend bool operator==(const KeyboardState &, const KeyboardState &) = default;
};
KeyboardState Saved(Keyboard &keyboard)
{
    return {keyboard.keymap(), keyboard.lockedGroup(), keyboard.lockedMods()};
}

// A layout of two groups and its own switch (Alt+Shift), as many users have; put back as
// it was when the test ends.
class TwoLayouts final {
public:
    TwoLayouts() : m_saved(QDir::current().absoluteFilePath(QStringLiteral("keymap-before-two-layouts.xkb")))
    {
        const QString display = qEnvironmentVariable("DISPLAY");
        m_ok =
            QProcess::execute(QStringLiteral("xkbcomp"), {QStringLiteral("-xkb"), display, m_saved}) == 0 &&
            QProcess::execute(QStringLiteral("setxkbmap"),
                              {QStringLiteral("-layout"), QStringLiteral("us,ru"), QStringLiteral("-option"),
                               QStringLiteral("grp:alt_shift_toggle")}) == 0;
    }
    ~TwoLayouts()
    {
        Display *dpy = XOpenDisplay(nullptr);
        if (dpy) {
            XkbLockGroup(dpy, XkbUseCoreKbd, 0);
            XCloseDisplay(dpy);
        }
        QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-option")});
        QProcess::execute(QStringLiteral("xkbcomp"), {m_saved, qEnvironmentVariable("DISPLAY")});
    }
    bool ok() const { return m_ok; }

private:
    QString m_saved;
    bool m_ok = false;
};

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

    // The program dies in the middle of a file whose characters the layout lacks, by a means
    // that runs none of its code: the keyboard comes back on its own, as it was (keymap,
    // locked group and modifiers, our group and Shift locked at the moment of the kill
    // included), and the next start types as usual.
    void deathMidFileLeavesTheKeyboardAsItWas_data()
    {
        QTest::addColumn<bool>("forceQuit");
        QTest::newRow("kill -9 with our group and level locked") << false;
        QTest::newRow("force quit (its connection killed)") << true;
    }
    void deathMidFileLeavesTheKeyboardAsItWas()
    {
        QFETCH(bool, forceQuit);
        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("ideographs.txt"), IdeographLines(2000));
        const KeyboardState before = Saved(m_keyboard);
        const std::vector<KeySym> mapping = m_keyboard.mapping();
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, FileAndHello(path));
        {
            App app(profile);
            app.start();
            const WindowId bar = app.mainWindow();
            QVERIFY2(bar, app.output().constData());
            ClickMacroButton(bar, 0, 2);
            QVERIFY2(WaitFor([&] { return LinesIn(chat.received()) >= 5; }, 30000),
                     qPrintable(chat.received()));
            QVERIFY2(m_keyboard.mapping() != mapping, "no spare key was bound: the case tests nothing");
            if (forceQuit) {
                m_keyboard.killClient(bar);
            } else {
                QVERIFY2(StopWhileOursIsLocked(m_keyboard, app.pid(), before.group, before.mods),
                         "never caught a place's group or level locked");
                ::kill(pid_t(app.pid()), SIGKILL);
            }
            QVERIFY2(app.waitForExit(10000), "the program did not end");
        }
        // Within two seconds of the death.
        QVERIFY2(WaitFor([&] { return Saved(m_keyboard) == before; }, 2000),
                 qPrintable(QStringLiteral("group %1, modifiers %2, keymap %3")
                                .arg(m_keyboard.lockedGroup())
                                .arg(m_keyboard.lockedMods())
                                .arg(m_keyboard.keymap() == before.keymap ? "as before" : "changed")));
        QCOMPARE(m_keyboard.keysDown(), std::vector<int>{});

        const QString typed = chat.received();
        App next(profile);
        next.start();
        const WindowId bar = next.mainWindow();
        QVERIFY2(bar, next.output().constData());
        ClickMacroButton(bar, 1, 2);
        QVERIFY2(chat.waitForText(typed + Hello + QLatin1Char('\n')),
                 qPrintable(chat.received().mid(typed.size())));
        QTRY_VERIFY(Saved(m_keyboard) == before);
    }

    // The watchdog killed in the middle of a file: the program starts a new one within a
    // second, and a kill of the program afterwards, with our group and level locked, still
    // leaves the keyboard as it was (keymap, locked group and modifiers).
    void watchdogKilledMidFileIsReplaced()
    {
        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("ideographs.txt"), IdeographLines(2000));
        const KeyboardState before = Saved(m_keyboard);
        const std::vector<KeySym> mapping = m_keyboard.mapping();
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, FileAndHello(path));
        {
            App app(profile);
            app.start();
            const WindowId bar = app.mainWindow();
            QVERIFY2(bar, app.output().constData());
            ClickMacroButton(bar, 0, 2);
            QVERIFY2(WaitFor([&] { return LinesIn(chat.received()) >= 5; }, 30000),
                     qPrintable(chat.received()));
            QVERIFY2(m_keyboard.mapping() != mapping, "no spare key was bound: the case tests nothing");
            const QList<qint64> watchdogs = KeyboardWatchdogs(profile);
            QCOMPARE(watchdogs.size(), 1);
            ::kill(pid_t(watchdogs.front()), SIGKILL);
            QVERIFY2(WaitFor(
                         [&] {
                             const QList<qint64> now = KeyboardWatchdogs(profile);
                             return now.size() == 1 && now.front() != watchdogs.front();
                         },
                         1500),
                     app.output().constData());
            const int linesThen = LinesIn(chat.received());
            QVERIFY2(WaitFor([&] { return LinesIn(chat.received()) >= linesThen + 5; }, 30000),
                     "the file did not go on");
            QVERIFY2(StopWhileOursIsLocked(m_keyboard, app.pid(), before.group, before.mods),
                     "never caught a place's group or level locked");
            ::kill(pid_t(app.pid()), SIGKILL);
            QVERIFY2(app.waitForExit(10000), "the program did not end");
        }
        QVERIFY2(WaitFor([&] { return Saved(m_keyboard) == before; }, 2000),
                 qPrintable(QStringLiteral("group %1, modifiers %2, keymap %3")
                                .arg(m_keyboard.lockedGroup())
                                .arg(m_keyboard.lockedMods())
                                .arg(m_keyboard.keymap() == before.keymap ? "as before" : "changed")));
        QVERIFY(KeyboardWatchdogs(profile).isEmpty());
    }

    // Without XDG_RUNTIME_DIR, the folder another user made first where the journal used to
    // go (/tmp) is of no matter: the journal goes to a folder of ours under the home, and
    // a kill in the middle of a file leaves the keyboard as it was.
    void anotherUsersFolderDoesNotDefeatTheJournal()
    {
        const QString taken = QStringLiteral("/tmp/brindledeck-keyboard-%1").arg(::getuid());
        if (::geteuid() != 0)
            QSKIP("needs root to make a folder of another user");
        // One an earlier build left there, empty, is lent to nobody for the test.
        const bool existed = QFileInfo(taken).isDir();
        if (existed && !QDir(taken).isEmpty(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden))
            QSKIP("a folder at the old place is in use");
        QVERIFY(QDir().mkpath(taken));
        const auto giveBack = qScopeGuard([&] {
            if (existed)
                QProcess::execute(QStringLiteral("chown"), {QStringLiteral("root"), taken});
            else
                QDir(taken).removeRecursively();
        });
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody"), taken}), 0);

        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("ideographs.txt"), IdeographLines(2000));
        const KeyboardState before = Saved(m_keyboard);
        const std::vector<KeySym> mapping = m_keyboard.mapping();
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, FileAndHello(path));
        QVERIFY(QDir().mkpath(profile.path(QStringLiteral("home"))));
        QProcessEnvironment env = profile.environment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("HOME"), profile.path(QStringLiteral("home")));
        {
            App app(profile);
            app.setEnvironment(env);
            app.start();
            const WindowId bar = app.mainWindow();
            QVERIFY2(bar, app.output().constData());
            ClickMacroButton(bar, 0, 2);
            QVERIFY2(WaitFor([&] { return LinesIn(chat.received()) >= 5; }, 30000),
                     qPrintable(chat.received() + QString::fromUtf8(app.output())));
            QVERIFY2(m_keyboard.mapping() != mapping, "no spare key was bound: the case tests nothing");
            QCOMPARE(KeyboardWatchdogs(profile, "HOME", QStringLiteral("home")).size(), 1);
            QVERIFY2(StopWhileOursIsLocked(m_keyboard, app.pid(), before.group, before.mods),
                     "never caught a place's group or level locked");
            ::kill(pid_t(app.pid()), SIGKILL);
            QVERIFY2(app.waitForExit(10000), "the program did not end");
            QVERIFY2(app.output().contains("XDG_RUNTIME_DIR is not set"), app.output().constData());
        }
        QVERIFY2(WaitFor([&] { return Saved(m_keyboard) == before; }, 2000),
                 qPrintable(QStringLiteral("group %1, modifiers %2, keymap %3")
                                .arg(m_keyboard.lockedGroup())
                                .arg(m_keyboard.lockedMods())
                                .arg(m_keyboard.keymap() == before.keymap ? "as before" : "changed")));
        QCOMPARE(QDir(taken).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // With no folder of our own at all, nothing would put the keyboard back after a death:
    // the program starts and types what the layout has, but binds no spare key for the
    // rest, and says why.
    void noGuardNoKeymapChange()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to make a folder of another user");
        const QString text = QStringLiteral("abc \u4e2d\u6587 def");
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, {{QStringLiteral("Mixed"), text}});
        const QString cache = profile.path(QStringLiteral("home/.cache"));
        QVERIFY(QDir().mkpath(cache));
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody"), cache}), 0);
        QProcessEnvironment env = profile.environment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("HOME"), profile.path(QStringLiteral("home")));
        const std::vector<KeySym> mapping = m_keyboard.mapping();
        App app(profile);
        app.setEnvironment(env);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());
        QVERIFY(KeyboardWatchdogs(profile, "HOME", QStringLiteral("home")).isEmpty());
        m_keyboard.mappingChanges();
        ClickMacroButton(bar, 0, 1);
        QVERIFY2(WaitFor([&] { return chat.received() == QStringLiteral("abc "); }, 10000),
                 qPrintable(chat.received()));
        QTest::qWait(500);
        QCOMPARE(chat.received(), QStringLiteral("abc "));
        QCOMPARE(m_keyboard.mappingChanges(), 0);
        QVERIFY(m_keyboard.mapping() == mapping);
        const QByteArray output = app.output();
        QVERIFY2(output.contains("watchdog is not running"), output.constData());
        // Said as the backend opened, before the log had its sink.
        QVERIFY2(output.contains("no private runtime folder"), output.constData());
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("root"), cache}), 0);
    }

    // The program and its watchdog both killed at once (the whole session's processes, say):
    // nothing puts the keyboard back until the next start, which must do so before it reads
    // the user's state: our group and Shift taken for the user's, a macro typed nothing.
    void bothKilledTheNextStartRepairsFirst()
    {
        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("ideographs.txt"), IdeographLines(2000));
        const KeyboardState before = Saved(m_keyboard);
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, FileAndHello(path));
        {
            App app(profile);
            app.start();
            const WindowId bar = app.mainWindow();
            QVERIFY2(bar, app.output().constData());
            ClickMacroButton(bar, 0, 2);
            QVERIFY2(WaitFor([&] { return LinesIn(chat.received()) >= 5; }, 30000),
                     qPrintable(chat.received()));
            const QList<qint64> watchdogs = KeyboardWatchdogs(profile);
            QCOMPARE(watchdogs.size(), 1);
            QVERIFY2(StopWhileOursIsLocked(m_keyboard, app.pid(), before.group, before.mods),
                     "never caught a place's group or level locked");
            ::kill(pid_t(watchdogs.front()), SIGKILL);
            ::kill(pid_t(app.pid()), SIGKILL);
            QVERIFY2(app.waitForExit(10000), "the program did not end");
        }
        QTest::qWait(2500);
        QVERIFY2(!(Saved(m_keyboard) == before), "the keyboard came back: the case tests nothing");

        const QString typed = chat.received();
        App next(profile);
        next.start();
        const WindowId bar = next.mainWindow();
        QVERIFY2(bar, next.output().constData());
        QVERIFY2(Saved(m_keyboard) == before, "the keyboard is not as it was once the program is up");
        ClickMacroButton(bar, 1, 2);
        QVERIFY2(chat.waitForText(typed + Hello + QLatin1Char('\n')),
                 qPrintable(chat.received().mid(typed.size())));
    }

    // With layouts us and ru and their own switch (Alt+Shift), the switch goes from one to
    // the other and back, never to the groups our places borrow: while a file is sent, the
    // program held between two keys with the user's locks in force (as in the pause of a
    // file, when the user may switch layouts; a click on the bar would take the focus from
    // the target and end the send), and after a kill. XKB would wrap the switch by the four
    // groups our places give some keys.
    void layoutSwitchStaysInTheUsersLayouts_data()
    {
        QTest::addColumn<bool>("afterKill");
        QTest::newRow("during a file's pause") << false;
        QTest::newRow("after a kill") << true;
    }
    void layoutSwitchStaysInTheUsersLayouts()
    {
        QFETCH(bool, afterKill);
        TwoLayouts layouts;
        QVERIFY(layouts.ok());
        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("ideographs.txt"), IdeographLines(2000));
        const std::vector<KeySym> mapping = m_keyboard.mapping();
        const int a = m_keyboard.keycodeOf(XK_a);
        Target bystander(Target::Kind::Xlib, BystanderTitle, QStringLiteral("300x200+100+500"));
        QVERIFY(bystander.ready());
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        StartedApp run(FileMacro(path));
        QVERIFY2(run.bar, run.app.output().constData());
        QVERIFY2(run.sendFileUntil(chat, 5), qPrintable(chat.received()));
        QVERIFY2(m_keyboard.groups() == 4, "no group was borrowed: the case tests nothing");

        if (!afterKill) {
            QVERIFY2(StopWhen(m_keyboard, run.app.pid(),
                              [](int group, unsigned mods) { return group == 0 && mods == 0; }),
                     "never caught the user's locks in force");
            const auto resume = qScopeGuard([&] { ::kill(pid_t(run.app.pid()), SIGCONT); });
            for (int i = 1; i <= 5; ++i) {
                m_keyboard.switchLayout();
                const int expected = i % 2;
                QVERIFY2(
                    WaitFor([&] { return m_keyboard.lockedGroup() == expected; }, 1000),
                    qPrintable(QStringLiteral("switch %1: group %2").arg(i).arg(m_keyboard.lockedGroup())));
                QCOMPARE(m_keyboard.typedBy(a), KeySym(expected ? XK_Cyrillic_ef : XK_a));
            }
            QCOMPARE(m_keyboard.groups(), 4);
            return;
        }

        ::kill(pid_t(run.app.pid()), SIGKILL);
        QVERIFY(run.app.waitForExit(10000));
        QVERIFY(WaitFor([&] { return m_keyboard.mapping() == mapping; }, 2000));
        Run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                        QString::number(bystander.window())});
        QString expected;
        for (int i = 1; i <= 5; ++i) {
            m_keyboard.switchLayout();
            m_keyboard.press({a});
            expected += i % 2 ? QStringLiteral("ф") : QStringLiteral("a");
            QVERIFY2(bystander.waitForText(expected, 5000), qPrintable(bystander.received()));
        }
        QCOMPARE(bystander.received(), expected);
    }

    // A long text of the layout's own keys with one character it lacks, into a window that
    // answers no pings: once the text has arrived, a SIGTERM ends the program at once. The
    // pacing banked for every key once kept the end of the send asleep for many seconds.
    void longSendEndsWithoutSleeping()
    {
        QByteArray content;
        for (int i = 0; content.size() < 100 * 1024; ++i)
            content += "Line " + QByteArray::number(i) +
                       ": the quick brown fox jumps over the lazy dog 0123456789\n";
        content += "\xc3\xa9\n"; // é
        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("ascii.txt"), content);
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        StartedApp run(FileMacro(path));
        QVERIFY2(run.bar, run.app.output().constData());
        ClickMacroButton(run.bar, 0, 1);
        QVERIFY2(chat.waitForText(QString::fromUtf8(content), 120000),
                 qPrintable(QStringLiteral("%1 lines").arg(LinesIn(chat.received()))));
        QElapsedTimer timer;
        timer.start();
        ::kill(pid_t(run.app.pid()), SIGTERM);
        QVERIFY2(run.app.waitForExit(10000), "the program did not end");
        qInfo("the program ended %lld ms after SIGTERM", timer.elapsed());
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(m_keyboard.keysDown(), std::vector<int>{});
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
