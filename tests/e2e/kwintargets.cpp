/*
 * Starts programs that record what is typed into them and finds their windows through a shared
 * platform::WindowSystem. SetWindowSystem() must come before start(), which otherwise fails.
 * start() launches the program, matches a window by title and unclaimed id, sees to it that it has
 * the focus, and only then claims it. The text comes back through a pipe for Gtk and through a
 * file for the Qt window, and waitForText() polls either.
 */
#include "kwintargets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <chrono>
#include <set>

namespace brindle::e2e::kwin {

namespace {

// Borrowed, not owned: it has to outlive every start() that uses it.
platform::WindowSystem *g_windows = nullptr;

bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

void SetWindowSystem(platform::WindowSystem *windows)
{
    g_windows = windows;
}

RecordingTarget::RecordingTarget(Kind kind, const QString &title, const QString &appId)
    : m_kind(kind), m_title(title), m_appId(appId)
{
}

RecordingTarget::~RecordingTarget()
{
    stop();
}

bool RecordingTarget::start()
{
    static int counter = 0;
    static std::set<platform::WindowId> claimed; // another window may carry the same title
    m_out = QDir::current().absoluteFilePath(QStringLiteral("target%1.txt").arg(++counter));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    m_process.setProcessEnvironment(env);
    // Error output goes to the test's own. Standard output stays a pipe for zenity, where text()
    // reads it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (m_kind == Gtk) {
        m_process.start(QStringLiteral("zenity"),
                        {QStringLiteral("--entry"), QStringLiteral("--title"), m_title,
                         QStringLiteral("--text"), QStringLiteral("Type here")});
    } else {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        QStringList args{QStringLiteral("--title"), m_title, QStringLiteral("--out"), m_out};
        if (!m_appId.isEmpty())
            args << QStringLiteral("--app-id") << m_appId;
        m_process.start(QString::fromUtf8(BRINDLE_QT_TARGET), args);
    }
    if (!m_process.waitForStarted(5000) || !g_windows)
        return false;
    const std::string title = m_title.toStdString();
    const bool found = WaitFor(
        [&] {
            for (const platform::WindowInfo &w : g_windows->openWindows()) {
                if (w.title == title && !claimed.count(w.id)) {
                    m_id = w.id;
                    // The window can appear before the program has made its file; false lets the
                    // next poll look again. zenity has no such file.
                    return m_kind == Gtk || QFile::exists(m_out);
                }
            }
            return false;
        },
        15000);
    if (!found)
        return false;
    // KWin may keep a new window from taking the focus from one of the same program.
    if (!g_windows->waitForFocus(m_id, std::chrono::milliseconds(500)))
        g_windows->raise(m_id);
    // Focus alone is not enough for the Qt window: it must also have made its ready file, such as
    // target3.txt.ready for target3.txt.
    const bool up =
        g_windows->waitForFocus(m_id, std::chrono::milliseconds(5000)) &&
        (m_kind == Gtk || WaitFor([&] { return QFile::exists(m_out + QStringLiteral(".ready")); }, 5000));
    if (!up)
        return false;
    // Claimed only after success. A later target with the same title then skips this window.
    claimed.insert(m_id);
    return true;
}

void RecordingTarget::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString RecordingTarget::text() const
{
    if (m_kind == Gtk) {
        // Reading empties the pipe, so the pieces are collected; otherwise a second call would
        // lose what the first one returned. This is why a const method changes both members.
        m_printed += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_printed);
    }
    QFile file(m_out);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString RecordingTarget::waitForText(const QString &expected, int timeoutMs) const
{
    QString now;
    // Keeps the last text read, so after a timeout the caller gets what was really recorded.
    WaitFor([&] { return (now = text()) == expected; }, timeoutMs);
    return now;
}

} // namespace brindle::e2e::kwin
