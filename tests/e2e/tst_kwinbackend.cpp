// The KDE backend against a real KWin: a headless one (see kwin.sh), which grants this
// test its protocols through a desktop entry made from the program's own, typing into a
// GTK entry (zenity) and the Qt recording window, both native Wayland clients.

#include "kwintargets.h"
#include "platform/kde/kwinconnection.h"
#include "platform/kde/kwinkeystrokeinjector.h"
#include "platform/kde/kwinwindowsystem.h"
#include "platform/keystrokeinjector.h"
#include "textactions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include <poll.h>
#include <unistd.h>

using namespace brindle;
using brindle::e2e::actionsFor;
using brindle::e2e::kwin::RecordingTarget;
using platform::KeyAction;
using platform::KeyActions;
using platform::WindowId;
using namespace std::chrono_literals;

namespace {

const std::string OwnAppId = "org.brindledeck.BrindleDeck";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Run as a child of the test (`--hold-layout`): starts a job that gives KWin our layout,
// says so, and waits to be killed in the middle of it. `watched`: meanwhile it looks after
// the guard process as the program does, and says when it has started a new one.
int holdLayout(bool watched)
{
    auto connection = platform::KWinConnection::open();
    if (!connection)
        return 1;
    platform::KWinKeystrokeInjector injector(*connection);
    injector.beginJob();
    if (!injector.typeActions(actionsFor(QStringLiteral("ž"))))
        return 1;
    // Typed, and the layout stays until the job ends, which it never does.
    injector.expectCharacters(U"ž");
    injector.typeActions({KeyAction::ofCharacter(U'ž')});
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) {
        if (!watched) {
            std::this_thread::sleep_for(1s);
            continue;
        }
        pollfd fd{injector.guardDescriptor(), POLLIN, 0};
        if (::poll(&fd, 1, 1000) > 0) {
            std::printf(injector.keepGuarded() ? "guarded\n" : "unguarded\n");
            std::fflush(stdout);
        }
    }
}

// The processes that put KWin's layouts back, of this user, that live (a killed one may
// wait for a parent to reap it).
QList<qint64> LayoutGuards()
{
    QList<qint64> found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (QFileInfo(QStringLiteral("/proc/") + pid).ownerId() != ::getuid() ||
            !stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ...
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open || line.mid(open + 1, close - open - 1) != "brindledeck-kbd" ||
            line.mid(close + 2, 1) == "Z")
            continue;
        found << pid.toLongLong();
    }
    return found;
}

QByteArray busReply(const QStringList &arguments)
{
    QProcess bus;
    bus.start(QStringLiteral("dbus-send"), QStringList{"--session", "--print-reply"} + arguments);
    return bus.waitForFinished(5000) ? bus.readAllStandardOutput() : QByteArray("no answer");
}

// How many layouts KWin has: KWin 5 offers its layouts' service only with more than one,
// KWin 6 always.
int kwinLayouts()
{
    if (busReply({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                  "string:org.kde.keyboard"})
            .contains("boolean false"))
        return 1;
    return int(busReply({"--dest=org.kde.keyboard", "/Layouts", "org.kde.KeyboardLayouts.getLayoutsList"})
                   .count("struct {"));
}

std::vector<std::string> titlesOf(platform::WindowSystem &ws)
{
    std::vector<std::string> titles;
    for (const platform::WindowInfo &w : ws.openWindows())
        titles.push_back(w.title);
    return titles;
}

} // namespace

class TestKWinBackend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void typesExactly_data();
    void typesExactly();
    void firstKeyAfterEveryLayoutChange();
    void modifiersAreLetGo();
    void pastedEmojiLeaveTheUsersClipboard_data();
    void pastedEmojiLeaveTheUsersClipboard();
    void userLayoutsAreBackAfterEachJob();
    void userLayoutsComeBackAfterAKill();
    void userLayoutsComeBackAfterTheGuardAndThenTheProgramAreKilled();
    void findsWholeTitlesOnly();
    void neverFindsOwnWindows();
    void namesApplicationsAndTheWindowFocusedLast();
    void typesNothingWhenTargetLosesFocus();
    void noticesClosedWindow();

private:
    bool activate(WindowId window)
    {
        m_windows->raise(window);
        return m_windows->waitForFocus(window, 2000ms).ok();
    }
    QString kxkbrc() const
    {
        return QString::fromStdString(m_connection->compositorConfigHome()) + "/kxkbrc";
    }

    std::unique_ptr<platform::KWinConnection> m_connection;
    std::unique_ptr<platform::KWinWindowSystem> m_windows;
    std::unique_ptr<platform::KWinKeystrokeInjector> m_injector;
};

void TestKWinBackend::initTestCase()
{
    m_connection = platform::KWinConnection::open();
    QVERIFY2(m_connection, "no Wayland compositor: run this under tests/e2e/kwin.sh");
    QVERIFY(m_connection->isKWin());
    QVERIFY2(m_connection->missingGrant().empty(),
             "KWin did not grant its protocols through the desktop entry");
    m_windows = std::make_unique<platform::KWinWindowSystem>(*m_connection, OwnAppId);
    m_injector = std::make_unique<platform::KWinKeystrokeInjector>(*m_connection);
    e2e::kwin::SetWindowSystem(m_windows.get());
}

void TestKWinBackend::typesExactly_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QString ascii;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        ascii += QChar(c);
    const QString world = QStringLiteral("é € ж 日本 ß ñ Ω ✓ Ünïcödé ЖЁЛТЫЙ 😀 ĳ ﬁ");
    for (auto [kind, name] :
         {std::pair{int(RecordingTarget::Gtk), "gtk"}, std::pair{int(RecordingTarget::Qt), "qt"}}) {
        QTest::addRow("%s: printable ASCII", name) << kind << ascii;
        QTest::addRow("%s: characters the layout lacks", name) << kind << world;
        QTest::addRow("%s: mixed", name) << kind << QStringLiteral("a €x ÿ~Z");
    }
    QTest::addRow("qt: tabs") << int(RecordingTarget::Qt) << QStringLiteral("a\tb\té");
}

void TestKWinBackend::typesExactly()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    RecordingTarget target(RecordingTarget::Kind(kind), QStringLiteral("KWin Typing Target"));
    QVERIFY(target.start());
    QVERIFY(activate(target.id()));
    QVERIFY(m_injector->typeActions(actionsFor(text + QLatin1Char('\n'))));
    QCOMPARE(target.waitForText(text + QLatin1Char('\n')), text + QLatin1Char('\n'));
}

// Into a window of Chromium's (by its app id), emoji are pasted: the Qt window pastes
// the same way. The clipboard is the user's again once the job is over, as it was, and
// stays empty when it was (KWin tells no selection then).
void TestKWinBackend::pastedEmojiLeaveTheUsersClipboard_data()
{
    QTest::addColumn<QString>("users");
    QTest::newRow("a text") << QStringLiteral("the user's own copy, ж 😀");
    QTest::newRow("nothing") << QString();
}

void TestKWinBackend::pastedEmojiLeaveTheUsersClipboard()
{
    QFETCH(QString, users);
    // Our connection is read meanwhile, as the program's event loop reads it: the
    // clipboard we put back is served from it.
    auto run = [&](const QString &program, const QStringList &args, QByteArray *out = nullptr) {
        QProcess p;
        p.start(program, args);
        p.closeWriteChannel();
        QElapsedTimer timer;
        timer.start();
        while (!p.waitForFinished(20)) {
            if (timer.elapsed() > 10000)
                return -1;
            m_connection->dispatch();
        }
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitCode();
    };
    if (users.isEmpty())
        QCOMPARE(run(QStringLiteral("wl-copy"), {QStringLiteral("--clear")}), 0);
    else
        QCOMPARE(
            run(QStringLiteral("wl-copy"), {QStringLiteral("--type"), QStringLiteral("text/plain"), users}),
            0);

    RecordingTarget target(RecordingTarget::Qt, QStringLiteral("KWin Pasting Target"),
                           QStringLiteral("chromium"));
    QVERIFY(target.start());
    QVERIFY(activate(target.id()));
    const QString text = QStringLiteral("a 👍 b 👨‍👩‍👧 🇩🇪 c\n");
    {
        platform::InjectionJob job(*m_injector);
        m_injector->setTargetWindow(target.id());
        QVERIFY(m_injector->typeActions(actionsFor(text)).ok());
    }
    QCOMPARE(target.waitForText(text), text);
    QByteArray now;
    const int status = run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, &now);
    if (users.isEmpty()) {
        QVERIFY2(status != 0, now.constData()); // nothing to paste
    } else {
        QCOMPARE(status, 0);
        QCOMPARE(QString::fromUtf8(now), users);
    }
}

// Each call is a job of its own that begins with a character our layout does not hold
// yet, so KWin's keymap changes right before its first key, and back after its last.
void TestKWinBackend::firstKeyAfterEveryLayoutChange()
{
    RecordingTarget target(RecordingTarget::Qt, QStringLiteral("Layout Change Target"));
    QVERIFY(target.start());
    QVERIFY(activate(target.id()));
    char32_t next = 0x0410;
    QString expected;
    for (int call = 0; call < 6; ++call, ++next) {
        const QString line = QString::fromUcs4(&next, 1) + QStringLiteral("x%1\n").arg(call);
        QVERIFY(m_injector->typeActions(actionsFor(line)));
        expected += line;
    }
    QCOMPARE(target.waitForText(expected), expected);
}

// Shift+Tab moves back out of a field, Ctrl+A selects all: the modifiers work, and the
// keys after them are plain.
void TestKWinBackend::modifiersAreLetGo()
{
    RecordingTarget target(RecordingTarget::Qt, QStringLiteral("Modifier Target"));
    QVERIFY(target.start());
    QVERIFY(activate(target.id()));
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("old é"))));
    QVERIFY(m_injector->typeActions({KeyAction::ofCharacter(U'a', platform::ControlModifier)}));
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("new ü\n"))));
    QCOMPARE(target.waitForText(QStringLiteral("new ü\n")), QStringLiteral("new ü\n"));
}

// The user's settings are left as they were found, byte for byte, and so is KWin's
// keymap: it has the one layout again.
void TestKWinBackend::userLayoutsAreBackAfterEachJob()
{
    const QByteArray before = readAll(kxkbrc());
    RecordingTarget target(RecordingTarget::Qt, QStringLiteral("Restore Target"));
    QVERIFY(target.start());
    QVERIFY(activate(target.id()));
    {
        platform::InjectionJob job(*m_injector);
        QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("ç\n"))));
        QVERIFY(readAll(kxkbrc()) != before);
    }
    QCOMPARE(readAll(kxkbrc()), before);
    QCOMPARE(kwinLayouts(), 1);
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("plain\n"))));
    QCOMPARE(target.waitForText(QStringLiteral("ç\nplain\n")), QStringLiteral("ç\nplain\n"));
}

// Killed in the middle of a job, so that nothing of ours runs any more: the guard puts
// the user's layouts back.
void TestKWinBackend::userLayoutsComeBackAfterAKill()
{
    const QByteArray before = readAll(kxkbrc());
    RecordingTarget target(RecordingTarget::Qt, QStringLiteral("Kill Target"));
    QVERIFY(target.start());
    QVERIFY(activate(target.id()));
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-layout")});
    QVERIFY(holder.waitForReadyRead(15000));
    QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
    QVERIFY(readAll(kxkbrc()).contains("BrindleDeck"));
    ::kill(pid_t(holder.processId()), SIGKILL);
    holder.waitForFinished(5000);
    QElapsedTimer timer;
    timer.start();
    while (readAll(kxkbrc()) != before && timer.elapsed() < 10000)
        QTest::qWait(50);
    QCOMPARE(readAll(kxkbrc()), before);
    QVERIFY(!QFile::exists(QString::fromStdString(m_connection->compositorConfigHome()) +
                           "/BrindleDeck/kxkbrc.journal"));
    QCOMPARE(target.waitForText(QStringLiteral("žž")), QStringLiteral("žž"));
}

// The guard killed in the middle of a job is started anew within a second; the program
// killed after that still gets the user's layouts back.
void TestKWinBackend::userLayoutsComeBackAfterTheGuardAndThenTheProgramAreKilled()
{
    const QByteArray before = readAll(kxkbrc());
    RecordingTarget target(RecordingTarget::Qt, QStringLiteral("Guard Target"));
    QVERIFY(target.start());
    QVERIFY(activate(target.id()));
    const QList<qint64> others = LayoutGuards();
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-layout-watched")});
    QVERIFY(holder.waitForReadyRead(15000));
    QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
    QVERIFY(readAll(kxkbrc()).contains("BrindleDeck"));
    QList<qint64> guards = LayoutGuards();
    for (qint64 pid : others)
        guards.removeAll(pid);
    QCOMPARE(guards.size(), 1);
    ::kill(pid_t(guards.front()), SIGKILL);
    QVERIFY(holder.waitForReadyRead(1500));
    QVERIFY(holder.readAllStandardOutput().startsWith("guarded\n"));
    QVERIFY(!LayoutGuards().contains(guards.front()));
    QVERIFY(readAll(kxkbrc()).contains("BrindleDeck"));
    ::kill(pid_t(holder.processId()), SIGKILL);
    holder.waitForFinished(5000);
    QElapsedTimer timer;
    timer.start();
    while (readAll(kxkbrc()) != before && timer.elapsed() < 10000)
        QTest::qWait(50);
    QCOMPARE(readAll(kxkbrc()), before);
    QVERIFY(!QFile::exists(QString::fromStdString(m_connection->compositorConfigHome()) +
                           "/BrindleDeck/kxkbrc.journal"));
}

void TestKWinBackend::findsWholeTitlesOnly()
{
    RecordingTarget target(RecordingTarget::Qt, QStringLiteral("PowWow [Personal Communicator]"));
    QVERIFY(target.start());
    QCOMPARE(m_windows->findWindowByTitle("PowWow [Personal Communicator]"), target.id());
    QCOMPARE(m_windows->findWindowByTitle("PowWow"), WindowId(0));
    QCOMPARE(m_windows->findWindowByTitle("PowWow [Personal Communicator] "), WindowId(0));
    QCOMPARE(m_windows->findWindowByTitle(""), WindowId(0));
    const std::vector<std::string> titles = titlesOf(*m_windows);
    QVERIFY(std::find(titles.begin(), titles.end(), "PowWow [Personal Communicator]") != titles.end());
}

// Our windows are known by their app id; here zenity stands in for us.
void TestKWinBackend::neverFindsOwnWindows()
{
    RecordingTarget target(RecordingTarget::Gtk, QStringLiteral("Own Window"));
    QVERIFY(target.start());
    platform::KWinWindowSystem asZenity(*m_connection, "zenity");
    QCOMPARE(asZenity.findWindowByTitle("Own Window"), WindowId(0));
    const std::vector<std::string> titles = titlesOf(asZenity);
    QVERIFY(std::find(titles.begin(), titles.end(), "Own Window") == titles.end());
}

// Each window names its program by its app id. Of several, the one focused last ranks
// first, whether it is the newest or the top-most or not.
void TestKWinBackend::namesApplicationsAndTheWindowFocusedLast()
{
    RecordingTarget older(RecordingTarget::Gtk, QStringLiteral("Ranked Older"));
    QVERIFY(older.start());
    RecordingTarget newer(RecordingTarget::Qt, QStringLiteral("Ranked Newer"));
    QVERIFY(newer.start());
    std::string newerApp;
    for (const platform::WindowInfo &w : m_windows->openWindows()) {
        if (w.id == older.id())
            QCOMPARE(w.appIds, std::vector<std::string>{"zenity"});
        if (w.id == newer.id() && !w.appIds.empty())
            newerApp = w.appIds.front();
    }
    // The newer stays above the older while the older has the focus (a window system
    // that takes the newer's program for its own keeps it above).
    QVERIFY(!newerApp.empty());
    platform::KWinWindowSystem(*m_connection, newerApp).setKeepAbove(0, true);

    const auto focusedLast = [&] {
        return platform::mostRecentlyFocused(m_windows->openWindows(), [&](const platform::WindowInfo &w) {
            return w.id == older.id() || w.id == newer.id();
        });
    };
    for (const RecordingTarget *t : {&older, &newer, &older}) {
        m_windows->raise(t->id());
        QVERIFY(m_windows->waitForFocus(t->id(), 2000ms));
        QTRY_COMPARE(focusedLast(), t->id());
    }
}

// Keys meant for one window never go to another that has the focus, even one of the same
// program. (KWin tells windows of one title apart by adding " <2>" to the second's.)
void TestKWinBackend::typesNothingWhenTargetLosesFocus()
{
    RecordingTarget target(RecordingTarget::Qt, QStringLiteral("Focus Target"));
    QVERIFY(target.start());
    RecordingTarget twin(RecordingTarget::Qt, QStringLiteral("Focus Thief"));
    QVERIFY(twin.start());
    QVERIFY(m_windows->waitForFocus(twin.id(), 2000ms));

    platform::InjectionJob job(*m_injector);
    m_injector->setTargetWindow(target.id());
    QVERIFY(!m_injector->typeActions(actionsFor(QStringLiteral("wrong window é\n"))));
    QTest::qWait(300);
    QCOMPARE(twin.text(), QString());
    QCOMPARE(target.text(), QString());

    QVERIFY(activate(target.id()));
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("right window é\n"))));
    QCOMPARE(target.waitForText(QStringLiteral("right window é\n")), QStringLiteral("right window é\n"));
    QCOMPARE(twin.text(), QString());
}

void TestKWinBackend::noticesClosedWindow()
{
    auto target = std::make_unique<RecordingTarget>(RecordingTarget::Qt, QStringLiteral("Closing Window"));
    QVERIFY(target->start());
    const WindowId id = target->id();
    target->stop();
    QElapsedTimer timer;
    timer.start();
    while (m_windows->findWindowByTitle("Closing Window") != 0 && timer.elapsed() < 5000)
        QTest::qWait(20);
    QCOMPARE(m_windows->findWindowByTitle("Closing Window"), WindowId(0));
    QCOMPARE(m_windows->waitForFocus(id, 200ms).cause(), platform::Cause::WindowGone);
    QCOMPARE(m_windows->raise(id).cause(), platform::Cause::WindowGone);
    platform::InjectionJob job(*m_injector);
    m_injector->setTargetWindow(id);
    QVERIFY(!m_injector->typeActions(actionsFor(QStringLiteral("nowhere"))));
}

int main(int argc, char **argv)
{
    if (const std::optional<int> status = platform::KWinKeystrokeInjector::runGuard(argc, argv))
        return *status;
    if (argc > 1 && std::string(argv[1]) == "--hold-layout")
        return holdLayout(false);
    if (argc > 1 && std::string(argv[1]) == "--hold-layout-watched")
        return holdLayout(true);
    QCoreApplication app(argc, argv);
    TestKWinBackend test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kwinbackend.moc"
