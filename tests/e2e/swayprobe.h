#pragma once

// What the Wayland tests need of the headless sway they run in (see sway.sh): its
// window tree through sway's IPC, clicks, and windows that record what they are typed.

#include <QProcess>
#include <QString>

#include <functional>
#include <optional>

namespace brindle::e2e::sway {

// Runs one sway command (swaymsg); its output.
QString Command(const QString &command);

// A window as sway has it: its id, its content's place on the screen, focus.
struct View final {
    qint64 id = 0;
    QString title, appId;
    int x = 0, y = 0, width = 0, height = 0;
    bool focused = false;
};
QList<View> Views();
std::optional<View> FocusedView();
// Criteria that pick the windows titled exactly `title`.
QString TitleCriteria(const QString &title);
// Left-clicks the screen at x, y.
void Click(int x, int y);
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 15000);

// foot running `cat`, which writes each line as Enter ends it, or the Qt recording
// window, which writes its whole text, or that window as a chat's message box (Enter
// sends, Shift+Enter breaks the line); all native Wayland clients.
class RecordingTarget final {
public:
    enum Kind { Foot, Qt, QtChat };

    // `appId`: the window's app id, instead of the program's own.
    RecordingTarget(Kind kind, const QString &title, const QString &appId = {});
    ~RecordingTarget();
    // Starts it and waits until its window is there, new, and has the focus.
    bool start();
    // The Qt window takes another title, as a chat program does when a message comes;
    // true once sway shows it.
    bool retitle(const QString &title);
    void stop();
    QString text() const;
    // The recorded text once it equals `expected`, or what it is when time runs out.
    QString waitForText(const QString &expected, int timeoutMs = 20000) const;
    qint64 viewId() const { return m_view; }
    const QString &title() const { return m_title; }

private:
    Kind m_kind;
    QString m_title;
    QString m_appId;
    QString m_out;
    QProcess m_process;
    qint64 m_view = 0;
};

} // namespace brindle::e2e::sway
