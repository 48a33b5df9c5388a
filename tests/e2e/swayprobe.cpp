/*
 * Inspects and steers a sway session by running swaymsg for each query or command, and starts
 * windows that record what they are typed. Views() flattens sway's layout tree into a list, on
 * which FocusedView(), start() and retitle() build. No window list is kept between calls, so each
 * look at the windows starts a process and shows the state of that moment. A RecordingTarget holds
 * the id of the window it matched, which stays its key when the title changes.
 */
#include "swayprobe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <functional>
#include <set>

namespace brindle::e2e::sway {

// Returns once swaymsg has ended, or after ten seconds, so consecutive commands run in order. If
// swaymsg cannot be started the result is empty.
QString Command(const QString &command)
{
    QProcess p;
    p.start(QStringLiteral("swaymsg"), {command});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

namespace {

// Walks the tree depth first, adding a node before its children and tiled children before floating
// ones.
void collect(const QJsonObject &node, QList<View> &out)
{
    // Plain containers have the type "con" too, but only windows carry a pid. The suffix test
    // takes in both "con" and "floating_con".
    if (node.contains(QStringLiteral("pid")) &&
        node.value(QStringLiteral("type")).toString().endsWith(QStringLiteral("con"))) {
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        const QJsonObject inner = node.value(QStringLiteral("window_rect")).toObject();
        View v;
        v.id = node.value(QStringLiteral("id")).toInteger();
        v.title = node.value(QStringLiteral("name")).toString();
        v.appId = node.value(QStringLiteral("app_id")).toString();
        // window_rect is relative to rect and leaves out the decorations. With rect at 100, 50 and
        // window_rect at 2, 24, the content starts at 102, 74, the place a click has to count
        // from.
        v.x = rect.value(QStringLiteral("x")).toInt() + inner.value(QStringLiteral("x")).toInt();
        v.y = rect.value(QStringLiteral("y")).toInt() + inner.value(QStringLiteral("y")).toInt();
        v.width = inner.value(QStringLiteral("width")).toInt();
        v.height = inner.value(QStringLiteral("height")).toInt();
        v.focused = node.value(QStringLiteral("focused")).toBool();
        out.push_back(v);
    }
    for (const char *key : {"nodes", "floating_nodes"})
        for (const QJsonValue &child : node.value(QLatin1String(key)).toArray())
            collect(child.toObject(), out);
}

} // namespace

QList<View> Views()
{
    QProcess p;
    p.start(QStringLiteral("swaymsg"),
            {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
    p.waitForFinished(10000);
    QList<View> views;
    // Output that is not JSON parses to an empty object, so a failed query gives an empty list.
    collect(QJsonDocument::fromJson(p.readAllStandardOutput()).object(), views);
    return views;
}

std::optional<View> FocusedView()
{
    for (const View &v : Views())
        if (v.focused)
            return v;
    return std::nullopt;
}

QString TitleCriteria(const QString &title)
{
    // The title is matched literally and as a whole: a.b gives [title="^a\.b$"], which does not
    // match axb or a.bc. Quotes are escaped in a second step because the pattern itself stands
    // between quotes.
    QString pattern = QRegularExpression::escape(title);
    pattern.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QStringLiteral("[title=\"^%1$\"]").arg(pattern);
}

void Click(int x, int y)
{
    // The button acts where the cursor is, so the move has to be finished before the press is
    // sent.
    Command(QStringLiteral("seat seat0 cursor set %1 %2").arg(x).arg(y));
    Command(QStringLiteral("seat seat0 cursor press button1"));
    Command(QStringLiteral("seat seat0 cursor release button1"));
}

// The condition is tested before the clock, so it runs at least once; qWait() keeps the test's own
// events going between tests.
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
    static std::set<qint64> claimed; // another window may carry the same title
    m_out = QDir::current().absoluteFilePath(QStringLiteral("target%1.txt").arg(++counter));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    if (m_kind == Foot) {
        QStringList args{QStringLiteral("--title=") + m_title, QStringLiteral("--log-level=error")};
        if (!m_appId.isEmpty())
            args << QStringLiteral("--app-id=") + m_appId;
        // exec puts cat in the shell's place as the reader of the terminal. The terminal hands
        // over whole lines, so typed text reaches the file once Enter follows it.
        args << QStringLiteral("sh") << QStringLiteral("-c")
             << QStringLiteral("stty -echo; exec cat > '%1'").arg(m_out);
        m_process.start(QStringLiteral("foot"), args);
    } else {
        QStringList args{QStringLiteral("--title"), m_title, QStringLiteral("--out"), m_out};
        if (!m_appId.isEmpty())
            args << QStringLiteral("--app-id") << m_appId;
        if (m_kind == QtChat)
            args << QStringLiteral("--chat") << QStringLiteral("1");
        m_process.start(QString::fromUtf8(BRINDLE_QT_TARGET), args);
    }
    if (!m_process.waitForStarted(5000))
        return false;
    const bool up = WaitFor([&] {
        // Tested first because it is cheap; FocusedView() has to start swaymsg.
        if (!QFile::exists(m_out))
            return false;
        const std::optional<View> v = FocusedView();
        // Another window with the focus, even one of the same title from an earlier target, keeps
        // the wait going.
        if (!v || v->title != m_title || claimed.count(v->id))
            return false;
        m_view = v->id;
        return true;
    });
    if (!up)
        return false;
    claimed.insert(m_view);
    QTest::qWait(100); // foot's shell has turned echo off
    return true;
}

bool RecordingTarget::retitle(const QString &title)
{
    // The QtChat kind is refused too, although it runs the same program.
    if (m_kind != Qt)
        return false;
    // The command is one line on the program's standard input, so the title must not contain a
    // line break.
    m_process.write(QStringLiteral("title %1\n").arg(title).toUtf8());
    m_process.waitForBytesWritten(5000);
    const bool shown = WaitFor([&] {
        // Looks the window up by id, since its title is what is changing. If the window is gone,
        // the wait runs to its timeout.
        for (const View &v : Views())
            if (v.id == m_view)
                return v.title == title;
        return false;
    });
    // m_title follows only what sway shows; after a failure it keeps the old title.
    if (shown)
        m_title = title;
    return shown;
}

void RecordingTarget::stop()
{
    // An ended process is left alone, so the destructor can run after an explicit stop().
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString RecordingTarget::text() const
{
    QFile file(m_out);
    // A file that cannot be opened reads as empty text, the same as nothing typed yet.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString RecordingTarget::waitForText(const QString &expected, int timeoutMs) const
{
    QString now;
    WaitFor([&] { return (now = text()) == expected; }, timeoutMs);
    return now;
}

} // namespace brindle::e2e::sway
