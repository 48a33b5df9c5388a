/*
 * Drives the program under X11 from outside by running tools such as xdotool and xprop through Run
 * and parsing what they print. Profile prepares temporary folders and settings, App starts the
 * program on them, and the window searches give ids that the key and click functions take. Target
 * is the receiving end: a separate program whose recorded text is read back from a file. Window
 * and text waits poll through WaitFor, which sleeps without running Qt events. A Profile has to
 * outlive its App, which keeps a reference to it.
 */
#include "appdriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include "core/settingsstore.h"
#include "filebytes.h"

namespace brindle::e2e {

QString ExactTitle(const QString &title)
{
    // xdotool takes POSIX extended regular expressions.
    QString pattern = QStringLiteral("^");
    for (QChar c : title) {
        // The backslash makes a special character literal, so "Save (1)" becomes "^Save \(1\)$";
        // the anchors keep out longer titles that merely contain it.
        if (QStringLiteral(".[]{}()\\*+?^$|").contains(c))
            pattern += u'\\';
        pattern += c;
    }
    return pattern + u'$';
}

// The exit code is not looked at, and a program that cannot start gives an empty string, which
// callers that want a number turn into 0. After a timeout, what was printed so far is still
// returned.
QString Run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Tests the condition before the clock, so it runs at least once even with a timeout of 0. A
// condition that runs several tools can overrun the timeout, because the clock is read only
// between calls.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

QList<WindowId> FindWindows(const QString &titleRegex, qint64 pid)
{
    // With --all a window has to meet both the pid and the name condition; otherwise meeting
    // either one would do.
    QStringList args{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible")};
    if (pid > 0)
        args << QStringLiteral("--pid") << QString::number(pid);
    args << QStringLiteral("--name") << titleRegex;
    QList<WindowId> ids;
    const QStringList lines = Run(QStringLiteral("xdotool"), args).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        ids << line.trimmed().toULongLong();
    return ids;
}

QString WindowType(WindowId window)
{
    const QString out = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                      QStringLiteral("_NET_WM_WINDOW_TYPE")});
    // The underscore after TYPE skips the property's own name, so "_NET_WM_WINDOW_TYPE(ATOM) =
    // _NET_WM_WINDOW_TYPE_DIALOG" gives "dialog". Only the first of several types is taken.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("_NET_WM_WINDOW_TYPE_(\\w+)")).match(out);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

WindowId ActiveWindow()
{
    return Run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULongLong();
}

QString ActiveWindowTitle()
{
    return Run(QStringLiteral("xdotool"),
               {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
}

void ActivateWindow(WindowId window)
{
    Run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)});
}

void PressKeys(WindowId window, const QString &keys)
{
    // --sync holds until the window is active. Without it the keys, which go to whatever has the
    // focus, could reach the previous window.
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

void TapKeys(WindowId window, const QString &keys)
{
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                    QStringLiteral("--delay"), QStringLiteral("0"), keys});
}

void PressKeysHere(const QString &keys)
{
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

void TypeText(WindowId window, const QString &text)
{
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    // At 30 ms a character, Run's default limit of 10 s leaves room for roughly 300 characters;
    // longer text would be cut off.
    Run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--clearmodifiers"),
                                    QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void CloseWindow(WindowId window)
{
    // openbox closes the active window on Alt+F4, as desktops do.
    PressKeys(window, QStringLiteral("alt+F4"));
}

void Click(WindowId window)
{
    const Rect r = Geometry(window);
    ClickAt(window, r.width / 2, r.height / 2);
}

namespace {

// A point of a window, counted from its own origin, on the screen.
QPoint OnScreen(WindowId window, int x, int y)
{
    const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    // Reads the number after a label, as in "Absolute upper-left X:  600". It may be negative, for
    // a window partly off the screen; a missing label counts as 0.
    auto field = [&](const QString &name) {
        const QRegularExpressionMatch m =
            QRegularExpression(QRegularExpression::escape(name) + QStringLiteral(":?\\s*(-?\\d+)"))
                .match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    return {field(QStringLiteral("Absolute upper-left X")) + x,
            field(QStringLiteral("Absolute upper-left Y")) + y};
}

// Splits the height below the toolbar into `count` equal rows and takes the middle of row `index`,
// counted from 0. A bar 427 high with 4 buttons has rows of 100, so button 1 is hit at y = 27 +
// 100 + 50 = 177. `count` has to be above 0.
QPoint MacroButtonIn(WindowId bar, int index, int count)
{
    constexpr int toolbarHeight = 27; // 405 twips at 96 dpi
    const Rect r = Geometry(bar);     // its size is the window's own
    const double row = double(r.height - toolbarHeight) / count;
    return {r.width / 2, toolbarHeight + int(row * index + row / 2)};
}

} // namespace

void ClickAt(WindowId window, int x, int y, int button)
{
    const QPoint wanted = OnScreen(window, x, y);
    // "mousemove --sync" waits for the pointer to move, which it never does when it is
    // there already.
    const QString here =
        Run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    auto field = [&](const QString &name) {
        const QRegularExpressionMatch m =
            QRegularExpression(QRegularExpression::escape(name) + QStringLiteral("(-?\\d+)")).match(here);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    if (field(QStringLiteral("X=")) != wanted.x() || field(QStringLiteral("Y=")) != wanted.y())
        Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                        QString::number(wanted.x()), QString::number(wanted.y())});
    // The click goes to whatever lies on top at the pointer. The window is not raised first, so a
    // covered one does not get it.
    Run(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)});
}

void ClickMacroButton(WindowId bar, int index, int count, int button)
{
    const QPoint p = MacroButtonIn(bar, index, count);
    ClickAt(bar, p.x(), p.y(), button);
}

QPoint MacroButtonOnScreen(WindowId bar, int index, int count)
{
    const QPoint p = MacroButtonIn(bar, index, count);
    return OnScreen(bar, p.x(), p.y());
}

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    testing::WriteAll(path, content);
    return path;
}

// `macros` and `expected` match by index. In a macro's own text a caret becomes a line break, so
// "a+b^c" leaves two lines, while a caret from the file stays a caret. Both "\r\n" and "\n" in the
// file come out as "\n", and each expected text ends in a line break, even after "seventh", which
// has none in the file.
ExactMacros MakeExactMacros(const QTemporaryDir &dir, const QString &unicode, const QString &sixthLineEnd)
{
    const QString lines = WriteFile(dir, QStringLiteral("lines.txt"),
                                    "first ^ caret {braces} ~tilde~\r\n"
                                    "\r\n"
                                    "third (x) [y] 100% +1\r\n"
                                    "fourth\n"
                                    "fifth\n"
                                    "sixth \xc3\xa9\xe2\x82\xac" +
                                        sixthLineEnd.toUtf8() +
                                        "\n"
                                        "seventh");
    return {
        {
            {"Specials", "a+b^c%d~e(f)g[h]i{j}k"},
            {"Unicode", unicode},
            {"File", "FILE:" + lines},
            {"Shifted", "Shift: ABC !@#$&*_ \"quoted\" <> ? | :;"},
        },
        {
            "a+b\nc%d~e(f)g[h]i{j}k\n",
            unicode + "\n",
            "first ^ caret {braces} ~tilde~\n\nthird (x) [y] 100% +1\nfourth\nfifth\nsixth " +
                QString::fromUtf8("é€") + sixthLineEnd + "\nseventh\n",
            "Shift: ABC !@#$&*_ \"quoted\" <> ? | :;\n",
        },
    };
}

QStringList WindowState(WindowId window)
{
    const QString out = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                      QStringLiteral("_NET_WM_STATE")});
    QStringList states;
    // Collects the values in the order xprop prints them; a window without states gives an empty
    // list.
    auto it = QRegularExpression(QStringLiteral("_NET_WM_STATE_(\\w+)")).globalMatch(out);
    while (it.hasNext())
        states << it.next().captured(1);
    return states;
}

Rect Geometry(WindowId window)
{
    const QString out = Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                        QStringLiteral("--shell"), QString::number(window)});
    // Filled from lines such as "WIDTH=400"; other keys are passed over, and a failed command
    // leaves all four values at 0.
    Rect r;
    for (const QString &line : out.split(u'\n')) {
        const QString key = line.section(u'=', 0, 0);
        const int value = line.section(u'=', 1).toInt();
        if (key == QLatin1String("X"))
            r.x = value;
        else if (key == QLatin1String("Y"))
            r.y = value;
        else if (key == QLatin1String("WIDTH"))
            r.width = value;
        else if (key == QLatin1String("HEIGHT"))
            r.height = value;
    }
    return r;
}

Profile::Profile()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
    QDir(m_dir.path()).mkpath(QStringLiteral("work"));
    // mkpath leaves the mode to the umask, while a runtime folder is expected to be open to its
    // owner alone.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment Profile::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Programs that follow the XDG folders then stay off the real user's files. settingsFile() has
    // to point below this same config folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    // The test process may itself run on another Qt platform, which the program must not inherit.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Why a send stopped, for a test that fails to say; a line or two per send.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("brindle.send.info=true"));
    return env;
}

QString Profile::settingsFile() const
{
    return m_dir.filePath(QStringLiteral("config/BrindleDeck/BrindleDeck.conf"));
}

QString Profile::workDir() const
{
    return m_dir.filePath(QStringLiteral("work"));
}

QString Profile::setting(const QString &section, const QString &key) const
{
    core::SettingsStore store(settingsFile());
    return store.get(section, key, QString());
}

void Profile::writeSettings(const QByteArray &iniText) const
{
    QDir().mkpath(QFileInfo(settingsFile()).path());
    testing::WriteAll(settingsFile(), iniText);
}

void Profile::putSetting(const QString &section, const QString &key, const QString &value) const
{
    core::SettingsStore store(settingsFile());
    store.save(section, key, value);
    store.sync();
}

void Profile::setUp(const QString &target, const QList<QPair<QString, QString>> &macros) const
{
    core::SettingsStore store(settingsFile());
    store.save(QStringLiteral("Other"), QStringLiteral("Target"), target);
    store.save(QStringLiteral("Buttons"), QStringLiteral("Number"), QString::number(macros.size()));
    // Keys count from 0: two macros give Number=2 with Cap0, Text0, Cap1 and Text1. Higher entries
    // from an earlier, longer list are not removed.
    for (int i = 0; i < macros.size(); ++i) {
        store.save(QStringLiteral("Buttons"), QStringLiteral("Cap%1").arg(i), macros[i].first);
        store.save(QStringLiteral("Buttons"), QStringLiteral("Text%1").arg(i), macros[i].second);
    }
    store.sync();
}

// The environment is copied here, so later changes to the test's own variables do not reach the
// program. Merged channels bring its error output into output() too.
App::App(const Profile &profile) : m_profile(profile)
{
    m_process.setProcessEnvironment(profile.environment());
    m_process.setWorkingDirectory(profile.workDir());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

App::~App()
{
    kill();
}

void App::start()
{
    m_process.start(QStringLiteral(BRINDLE_APP), {});
    // A failed start is not reported here; it shows as running() being false, which also cuts the
    // window waits short.
    m_process.waitForStarted();
}

WindowId App::waitForWindow(const QString &type, int timeoutMs)
{
    WindowId found = 0;
    WaitFor(
        [&] {
            for (WindowId id : FindWindows(QStringLiteral("^Brindle Deck$"), pid()))
                if (WindowType(id) == type) {
                    found = id;
                    return true;
                }
            return !running();
        },
        timeoutMs);
    return found;
}

WindowId App::waitForTitled(const QString &title, int timeoutMs)
{
    WindowId found = 0;
    WaitFor(
        [&] {
            const QList<WindowId> ids = FindWindows(ExactTitle(title), pid());
            found = ids.isEmpty() ? 0 : ids.first();
            return found != 0 || !running();
        },
        timeoutMs);
    return found;
}

bool App::chooseFromMenu(WindowId bar, int index, int count, const QString &key)
{
    // Button 3 is the right one. The final result says only that the key was sent, not that the
    // command has run.
    ClickMacroButton(bar, index, count, 3);
    if (!waitForPopup(5000))
        return false;
    PressKeysHere(key);
    return true;
}

// Looks at the program's visible windows whatever their title, so an override-redirect tooltip
// would count as well as a menu.
WindowId App::waitForPopup(int timeoutMs)
{
    WindowId found = 0;
    WaitFor(
        [&] {
            // Qt gives its menus no window type of their own; they bypass the window manager.
            for (WindowId id : FindWindows(QStringLiteral(".*"), pid()))
                if (Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)})
                        .contains(QLatin1String("Override Redirect State: yes"))) {
                    found = id;
                    return true;
                }
            return !running();
        },
        timeoutMs);
    return found;
}

bool App::waitForExit(int timeoutMs)
{
    // waitForFinished returns false for a process that has already ended, so the state is checked
    // first.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

void App::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

// Reads until the pipe stays quiet for 10 ms or the program has ended, then takes what other waits
// had already buffered. m_output gathers it, so each call returns everything so far, not just what
// is new.
QByteArray App::output()
{
    // The waits here sleep without running events, so nothing has read the pipe yet.
    while (m_process.state() != QProcess::NotRunning && m_process.waitForReadyRead(10))
        m_output += m_process.readAll();
    m_output += m_process.readAll();
    return m_output;
}

Target::Target(Kind kind, const QString &title, const QString &geometry) : Target(kind, title, geometry, {})
{
}

Target::Target(Kind kind, const QString &title, const QString &geometry, const QStringList &options)
{
    m_out = m_dir.filePath(QStringLiteral("received.txt"));
    m_process.start(QString::fromUtf8(kind == Kind::Xlib ? BRINDLE_XLIB_TARGET : BRINDLE_QT_TARGET),
                    QStringList{QStringLiteral("--title"), title, QStringLiteral("--out"), m_out,
                                QStringLiteral("--geometry"), geometry} +
                        options);
    // The window is looked for only once the ".ready" file is there. Without it, ready() is false
    // and window() stays 0.
    m_ready = WaitFor([&] { return QFile::exists(m_out + QStringLiteral(".ready")); }, 15000);
    if (m_ready) {
        // A plain Xlib client names no process (_NET_WM_PID), so go by the title alone.
        const QList<WindowId> ids = FindWindows(ExactTitle(title));
        // The first match wins, so titles should be unique on the display. The id can be 0 even
        // when ready() is true.
        m_window = ids.isEmpty() ? 0 : ids.first();
    }
}

Target::~Target()
{
    // m_dir is removed after this body, and the process writing into it has to be gone by then.
    m_process.kill();
    m_process.waitForFinished();
}

QString Target::diagnostics()
{
    const bool running = m_process.state() != QProcess::NotRunning;
    // Reading the error output empties it, so a second call shows only what came since the first.
    return QStringLiteral("%1 [%2]").arg(running ? QStringLiteral("running")
                                                 : QStringLiteral("ended, exit %1").arg(m_process.exitCode()),
                                         QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed());
}

QString Target::received() const
{
    QFile f(m_out);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

bool Target::waitForText(const QString &expected, int timeoutMs) const
{
    // Waits for the length, then compares, so wrong text of full length fails without using up the
    // timeout. For "ab\n", "ab" keeps waiting and "abx" ends in false. An empty `expected` is met
    // at once when nothing has come yet, so it cannot show that nothing will.
    return WaitFor([&] { return received().size() >= expected.size(); }, timeoutMs) && received() == expected;
}

} // namespace brindle::e2e
