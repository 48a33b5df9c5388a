#pragma once

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace brindle::e2e {

using WindowId = qulonglong;

// Runs a helper command (xdotool, xprop) and gives its standard output, trimmed.
QString Run(const QString &program, const QStringList &arguments, int timeoutMs = 10000);
// A pattern for FindWindows that matches exactly `title`.
QString ExactTitle(const QString &title);
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 10000);

// Visible top-level windows whose title matches `titleRegex`, of process `pid` if given.
QList<WindowId> FindWindows(const QString &titleRegex, qint64 pid = 0);
// "normal", "dialog", ... from _NET_WM_WINDOW_TYPE; empty when unset.
QString WindowType(WindowId window);
QString ActiveWindowTitle();
WindowId ActiveWindow();
// Activates the window and types keys into it like a user (XTest), e.g. "Return", "alt+F4".
void PressKeys(WindowId window, const QString &keys);
// As PressKeys, but each key goes up right after it went down. xdotool and the program
// type through the same XTest keyboard, and the server drops a press of a key that is
// still down: a command that types on a key's press (paging on Enter) would lose its own
// Enter while xdotool still held the key. A user's real keyboard is another device.
void TapKeys(WindowId window, const QString &keys);
// Asks the window manager to activate the window, as a click on it would, and returns
// without waiting for it.
void ActivateWindow(WindowId window);
// Types keys to whatever has the keyboard now, without activating anything: for a popup
// menu, which holds the keyboard while it is open.
void PressKeysHere(const QString &keys);
// Activates the window and types `text` into it character by character, like a user.
void TypeText(WindowId window, const QString &text);
// Closes a window the way a user does under the window manager.
void CloseWindow(WindowId window);
// Left-clicks the middle of a window, or a point of it, counted from the window's own
// origin as the X server places it (not from Geometry's x and y, which under a window
// manager are off by the frame's edges).
void Click(WindowId window);
void ClickAt(WindowId window, int x, int y, int button = 1);
// Clicks macro button `index` of the bar, whose `count` buttons run top to bottom below
// the toolbar (the default tiling of a tall bar).
void ClickMacroButton(WindowId bar, int index, int count, int button = 1);
// Where that button's middle lies on the screen, in the root window's coordinates.
QPoint MacroButtonOnScreen(WindowId bar, int index, int count);
// The window manager's state atoms of a window, e.g. "MAXIMIZED_VERT", "HIDDEN", "ABOVE".
QStringList WindowState(WindowId window);

// Writes `content` to `name` in `dir` and returns the file's path (for text-file sends).
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content);

// Four macros a backend must type exactly (special characters, non-ASCII text, a file with
// mixed line ends, shifted characters), each with the text it leaves in the target. The file
// is written into `dir`; `unicode` is the non-ASCII macro and `sixthLineEnd` ends the file's
// sixth line, so that each backend is held to the characters it can type.
struct ExactMacros {
    QList<QPair<QString, QString>> macros;
    QStringList expected;
};
ExactMacros MakeExactMacros(const QTemporaryDir &dir, const QString &unicode,
                            const QString &sixthLineEnd = {});

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect &, const Rect &) = default;
};
Rect Geometry(WindowId window); // of the window as the window manager frames it

// The folders one user of the program has: settings, runtime (the single-instance lock)
// and the working directory (the address book).
class Profile final {
public:
    Profile();
    QProcessEnvironment environment() const;
    QString settingsFile() const;
    QString workDir() const;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Reads one value as the program stored it ("" when absent).
    QString setting(const QString &section, const QString &key) const;
    void writeSettings(const QByteArray &iniText) const;
    // Stores one value the way the program itself would.
    void putSetting(const QString &section, const QString &key, const QString &value) const;
    // Stores the target title and the macros (caption, text) in positions 1 to n.
    void setUp(const QString &target, const QList<QPair<QString, QString>> &macros) const;

private:
    QTemporaryDir m_dir;
};

// The real program, started as a user would start it.
class App final {
public:
    explicit App(const Profile &profile);
    ~App();

    void start();
    qint64 pid() const { return m_process.processId(); }
    // The program's window of the given type ("normal" for the bar, "dialog" for message
    // boxes) once it is shown; 0 on timeout.
    WindowId waitForWindow(const QString &type, int timeoutMs = 15000);
    WindowId mainWindow(int timeoutMs = 15000) { return waitForWindow(QStringLiteral("normal"), timeoutMs); }
    // The program's visible window titled exactly `title`; 0 on timeout.
    WindowId waitForTitled(const QString &title, int timeoutMs = 15000);
    // The program's open popup menu (a visible override-redirect window); 0 on timeout.
    WindowId waitForPopup(int timeoutMs = 15000);
    // Opens the command menu with a right-click on macro button `index` of `count` and
    // chooses the item whose accelerator is `key`; false when the menu did not open.
    bool chooseFromMenu(WindowId bar, int index, int count, const QString &key);
    bool waitForExit(int timeoutMs = 15000);
    int exitCode() const { return m_process.exitCode(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    void kill();
    QByteArray output();
    // The environment it starts with, the profile's unless changed; before start().
    void setEnvironment(const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
    }
    // Everything it prints goes to `file` instead, for output too long for a pipe that
    // the waits here do not read; before start().
    void writeOutputTo(const QString &file) { m_process.setStandardOutputFile(file); }

private:
    const Profile &m_profile;
    QProcess m_process;
    QByteArray m_output;
};

// A window that records what it is typed, under a chosen title.
class Target final {
public:
    enum class Kind { Xlib, Qt };
    Target(Kind kind, const QString &title, const QString &geometry = QStringLiteral("400x300+600+100"));
    // With further options of the target program, e.g. {"--focus-delay", "800"}.
    Target(Kind kind, const QString &title, const QString &geometry, const QStringList &options);
    ~Target();
    bool ready() const { return m_ready; }
    WindowId window() const { return m_window; }
    QString received() const;
    // Whether the target program still runs, and what it wrote to its error output.
    QString diagnostics();
    // Waits until the target has received exactly `expected` (or more than it).
    bool waitForText(const QString &expected, int timeoutMs = 15000) const;

private:
    QTemporaryDir m_dir;
    QString m_out;
    QProcess m_process;
    WindowId m_window = 0;
    bool m_ready = false;
};

} // namespace brindle::e2e
