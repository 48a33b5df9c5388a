#pragma once

// What the GNOME tests need of the headless GNOME Shell they run in (see gnome.sh): the
// window tree, clicks and the overview through the test probe extension, and windows
// that record what they are typed.

#include <QProcess>
#include <QString>

#include <functional>
#include <optional>

namespace brindle::e2e::gnome {

// A window as the shell has it: its id, its frame's place on the screen, focus.
struct View final {
    quint64 id = 0;
    QString title, appId;
    bool focused = false, minimized = false;
    int x = 0, y = 0, width = 0, height = 0;
};
QList<View> Views();
std::optional<View> FocusedView();
// Left-clicks the screen at x, y.
void Click(int x, int y);
void Activate(quint64 window);
void Minimize(quint64 window);
void Maximize(quint64 window);
// Gives the window the keyboard focus without raising it.
void Focus(quint64 window);
void ShowOverview();
void HideOverview();
// Puts an input method between keys and text fields that passes every key event on only
// `delayMs` later, as IBus does in its own time; 0 takes it away again.
void SlowInputMethod(int delayMs);
// What the clipboard holds: its types, and its text.
struct ClipboardContent final {
    QStringList types;
    QString text;
};
ClipboardContent Clipboard();
void SetClipboard(const QString &type, const QByteArray &data);
// Sets one GNOME setting (gsettings set SCHEMA KEY VALUE).
bool SetSetting(const QString &schema, const QString &key, const QString &value);
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 15000);

// A GTK text view (zenity --text-info --editable), which takes input-method text and tells
// the input method its text; foot running cat, which takes input-method text but tells
// nothing of it; or the Qt recording window (Qt 6.4 on Wayland takes none); all native
// Wayland clients. QtX11 is the Qt recording window as an X11 program, through the
// shell's Xwayland (gnome.sh --xwayland). The GTK dialog tells its text once its OK
// button is clicked: waitForText() does that first, and text() is empty before. QtChat
// is the native Qt window as a chat's message box: Enter sends, Shift+Enter breaks the line.
class RecordingTarget final {
public:
    // QtPasting: the Qt window with Qt's own compose input context instead of the shell's
    // input method, as a user who sets QT_IM_MODULE has it: it takes text only by pasting
    // (Qt 6.8 takes input-method text otherwise).
    enum Kind { Gtk, Foot, Qt, QtX11, QtChat, QtPasting };

    RecordingTarget(Kind kind, const QString &title);
    ~RecordingTarget();
    // Starts it and waits until its window is there, new, and has the focus.
    bool start();
    void stop();
    // Stops its process where it is, so that it reads nothing, as a program held up by a
    // busy machine would; and lets it go on.
    void suspend();
    void resume();
    QString text() const;
    // The recorded text once it equals `expected`, or what it is when time runs out.
    QString waitForText(const QString &expected, int timeoutMs = 20000);
    // Closes the GTK dialog with OK, which makes it tell its text.
    void finish();
    quint64 viewId() const { return m_view; }
    const QString &title() const { return m_title; }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
    QString m_title;
    QString m_out;
    QProcess m_process;
    quint64 m_view = 0;
};

} // namespace brindle::e2e::gnome
