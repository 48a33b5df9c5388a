/*
 * Drives a GNOME Shell session from a test through blocking D-Bus calls, and starts programs whose
 * typed text ends up in a file the test reads back. Requests to the shell go through Call();
 * Views() and Clipboard() decode its reply, while the commands drop it. RecordingTarget::start()
 * ties a process to a window by title, focus and an id not claimed before, and finish() later
 * needs that id to find the dialog's button. Waiting is done by polling, so a state that has not
 * come yet is simply asked for again.
 */
#include "gnomeprobe.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <set>

#include <signal.h>

namespace brindle::e2e::gnome {

namespace {

// Waits up to ten seconds for the answer. A failure or a timeout comes back as an error message,
// not an exception, so a caller that needs the values has to check the reply's type first.
QDBusMessage Call(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
                                                    QStringLiteral("/org/brindledeck/TestProbe"),
                                                    QStringLiteral("org.brindledeck.TestProbe"), method);
    m.setArguments(arguments);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
}

} // namespace

QList<View> Views()
{
    const QDBusMessage reply = Call(QStringLiteral("Windows"));
    QList<View> views;
    // A failed call and a shell without windows both give an empty list; callers cannot tell the
    // two apart.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return views;
    const QDBusArgument array = reply.arguments().first().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        View v;
        array.beginStructure();
        // The stream is positional: fields must be read in the order and with the types of the
        // probe's struct, here an unsigned 64-bit id, two strings, two booleans and four 32-bit
        // integers.
        array >> v.id >> v.title >> v.appId >> v.focused >> v.minimized >> v.x >> v.y >> v.width >> v.height;
        array.endStructure();
        views.push_back(v);
    }
    array.endArray();
    return views;
}

// Fetches the window list anew on each call. No value means that no window has the focus or that
// the call failed.
std::optional<View> FocusedView()
{
    for (const View &v : Views())
        if (v.focused)
            return v;
    return std::nullopt;
}

void Click(int x, int y)
{
    Call(QStringLiteral("Click"), {x, y});
}

void Activate(quint64 window)
{
    Call(QStringLiteral("Activate"), {QVariant::fromValue(window)});
}

void Minimize(quint64 window)
{
    Call(QStringLiteral("Minimize"), {QVariant::fromValue(window)});
}

void Maximize(quint64 window)
{
    Call(QStringLiteral("Maximize"), {QVariant::fromValue(window)});
}

ClipboardContent Clipboard()
{
    const QDBusMessage reply = Call(QStringLiteral("Clipboard"));
    // Anything but a reply of exactly two values gives empty content, which looks the same as an
    // empty clipboard.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {};
    return {reply.arguments().at(0).toStringList(), reply.arguments().at(1).toString()};
}

void SetClipboard(const QString &type, const QByteArray &data)
{
    Call(QStringLiteral("SetClipboard"), {type, data});
}

void Focus(quint64 window)
{
    Call(QStringLiteral("Focus"), {QVariant::fromValue(window)});
}

void ShowOverview()
{
    Call(QStringLiteral("ShowOverview"));
}

void HideOverview()
{
    Call(QStringLiteral("HideOverview"));
}

void SlowInputMethod(int delayMs)
{
    // The conversion makes the argument an unsigned D-Bus integer. The delay must not be negative:
    // -1 would be sent as 4294967295.
    Call(QStringLiteral("SlowInputMethod"), {QVariant::fromValue(uint(delayMs))});
}

bool SetSetting(const QString &schema, const QString &key, const QString &value)
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value});
    // Also false when gsettings cannot be started. The value goes over as one argument without a
    // shell, so it needs no shell quoting.
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// Tests the condition before looking at the clock, so it runs at least once even with a timeout of
// 0. The clock is read only between two tests, so a slow condition can overrun the limit.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Runs the event loop during the pause, so the test's own windows and timers go on
        // working.
        QTest::qWait(20);
    }
    return true;
}

RecordingTarget::RecordingTarget(Kind kind, const QString &title) : m_kind(kind), m_title(title) {}

RecordingTarget::~RecordingTarget()
{
    stop();
}

// On failure the process may still be running; stop() or the destructor ends it.
bool RecordingTarget::start()
{
    static int counter = 0;
    static std::set<quint64> claimed; // another window may carry the same title
    // The counter is shared by all targets of this test process, so the first writes target1.txt,
    // the second target2.txt, and none reads another's text.
    m_out = QDir::current().absoluteFilePath(QStringLiteral("target%1.txt").arg(++counter));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               m_kind == QtX11 ? QStringLiteral("xcb") : QStringLiteral("wayland"));
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    if (m_kind == QtPasting)
        env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("compose"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // zenity prints its text to standard output, so sending that to m_out lets text() read every
    // kind from a file. The file is there, but empty, while the dialog is still open.
    if (m_kind == Gtk) {
        m_process.setStandardOutputFile(m_out);
        m_process.start(QStringLiteral("zenity"),
                        {QStringLiteral("--text-info"), QStringLiteral("--editable"),
                         QStringLiteral("--title=") + m_title, QStringLiteral("--width=600"),
                         QStringLiteral("--height=400")});
    } else if (m_kind == Foot) {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // The shell opens the output file only after stty has finished, so the file's existence
        // shows that echo is off. start() relies on this order.
        m_process.start(QStringLiteral("foot"),
                        {QStringLiteral("--title=") + m_title, QStringLiteral("--log-level=error"),
                         QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("stty -echo; exec cat > '%1'").arg(m_out)});
    } else {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        QStringList args{QStringLiteral("--title"), m_title, QStringLiteral("--out"), m_out};
        if (m_kind == QtChat)
            args << QStringLiteral("--chat") << QStringLiteral("1");
        m_process.start(QString::fromUtf8(BRINDLE_QT_TARGET), args);
    }
    if (!m_process.waitForStarted(5000))
        return false;
    const bool up = WaitFor([&] {
        if (m_kind == Foot && !QFile::exists(m_out))
            return false; // its shell has not turned echo off yet
        const std::optional<View> v = FocusedView();
        if (!v || v->title != m_title || claimed.count(v->id))
            return false;
        m_view = v->id;
        return true;
    });
    if (!up)
        return false;
    // Ids are never taken out again, so a later target with the same title cannot settle on this
    // window.
    claimed.insert(m_view);
    QTest::qWait(200); // its text field has asked for input-method text
    return true;
}

void RecordingTarget::stop()
{
    // Does nothing once the process has ended, so the destructor can follow an explicit stop().
    if (m_process.state() != QProcess::NotRunning) {
        resume();
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void RecordingTarget::suspend()
{
    // Without a process processId() is 0, and kill() with pid 0 would stop the test's own process
    // group.
    if (m_process.state() == QProcess::Running)
        kill(pid_t(m_process.processId()), SIGSTOP);
}

void RecordingTarget::resume()
{
    if (m_process.state() == QProcess::Running)
        kill(pid_t(m_process.processId()), SIGCONT);
}

QString RecordingTarget::text() const
{
    QFile file(m_out);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void RecordingTarget::finish()
{
    // Example for the click below: a dialog at 100, 50 of 600 by 400 is clicked at 655, 425.
    if (m_kind != Gtk || m_process.state() == QProcess::NotRunning)
        return;
    // Its OK button, at the bottom right of the dialog.
    for (const View &v : Views())
        if (v.id == m_view)
            Click(v.x + v.width - 45, v.y + v.height - 25);
    // zenity writes its text on the way out, so the file is complete only after it has ended.
    m_process.waitForFinished(5000);
}

QString RecordingTarget::waitForText(const QString &expected, int timeoutMs)
{
    // This closes a GTK dialog, so call it only after everything has been typed.
    finish();
    QString now;
    WaitFor([&] { return (now = text()) == expected; }, timeoutMs);
    return now;
}

} // namespace brindle::e2e::gnome
