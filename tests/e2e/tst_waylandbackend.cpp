// The Wayland backend against a real compositor: a headless sway (see sway.sh), typing
// into foot and the Qt recording window, both native Wayland clients.

#include "platform/keystrokeinjector.h"
#include "platform/wayland/waylandconnection.h"
#include "platform/wayland/waylandkeystrokeinjector.h"
#include "platform/wayland/waylandwindowsystem.h"
#include "swayprobe.h"
#include "textactions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

using namespace brindle;
using brindle::e2e::actionsFor;
using platform::KeyAction;
using platform::KeyActions;
using platform::WindowId;
using namespace std::chrono_literals;
namespace sway = brindle::e2e::sway;

namespace {

const std::string OwnAppId = "org.brindledeck.BrindleDeck";

// A recording window started, with the backend's handle of it.
struct Target final {
    Target(sway::RecordingTarget::Kind kind, const QString &title, const QString &appId = {})
        : recorder(kind, title, appId)
    {
    }
    bool start(platform::WindowSystem &ws)
    {
        if (!recorder.start())
            return false;
        // The newest window of that title: the one just started.
        id = ws.findWindowByTitle(recorder.title().toStdString());
        return id != 0;
    }
    QString text() const { return recorder.text(); }
    QString waitForText(const QString &expected) const { return recorder.waitForText(expected); }
    const QString &title() const { return recorder.title(); }

    sway::RecordingTarget recorder;
    WindowId id = 0;
};

std::vector<std::string> titlesOf(platform::WindowSystem &ws)
{
    std::vector<std::string> titles;
    for (const platform::WindowInfo &w : ws.openWindows())
        titles.push_back(w.title);
    return titles;
}

} // namespace

class TestWaylandBackend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void typesExactly_data();
    void typesExactly();
    void firstKeyAfterEveryKeymapChange_data();
    void firstKeyAfterEveryKeymapChange();
    void altAndShiftAreLetGo();
    void pastedEmojiLeaveTheUsersClipboard_data();
    void pastedEmojiLeaveTheUsersClipboard();
    void aLongCallGivesTheProgramItsTurn();
    void findsWholeTitlesOnly();
    void neverFindsOwnWindows();
    void namesApplicationsAndTheWindowFocusedLast();
    void bringsBackFromScratchpad();
    void typesNothingWhenTargetLosesFocus();
    void ownWindowBeforeTheFirstKeyGivesTheFocusBack();
    void noticesClosedWindow();

private:
    bool activate(WindowId window)
    {
        m_windows->raise(window);
        return m_windows->waitForFocus(window, 2000ms).ok();
    }

    std::unique_ptr<platform::WaylandConnection> m_connection;
    std::unique_ptr<platform::WaylandWindowSystem> m_windows;
    std::unique_ptr<platform::WaylandKeystrokeInjector> m_injector;
};

void TestWaylandBackend::initTestCase()
{
    m_connection = platform::WaylandConnection::open();
    QVERIFY2(m_connection, "no Wayland compositor: run this under tests/e2e/sway.sh");
    QVERIFY(m_connection->canFindWindows());
    QVERIFY(m_connection->canType());
    m_windows = std::make_unique<platform::WaylandWindowSystem>(*m_connection, OwnAppId);
    m_injector = std::make_unique<platform::WaylandKeystrokeInjector>(*m_connection);
}

void TestWaylandBackend::typesExactly_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QString ascii;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        ascii += QChar(c);
    const QString world = QStringLiteral("é € ж 日本 ß ñ Ω ✓ Ünïcödé ЖЁЛТЫЙ 😀 ĳ ﬁ");
    for (auto [kind, name] :
         {std::pair{int(sway::RecordingTarget::Foot), "foot"}, {int(sway::RecordingTarget::Qt), "qt"}}) {
        QTest::addRow("%s: printable ASCII", name) << kind << ascii;
        QTest::addRow("%s: characters no layout has", name) << kind << world;
        QTest::addRow("%s: tab and mixed", name) << kind << QStringLiteral("a\tb €x\tÿ");
    }
}

void TestWaylandBackend::typesExactly()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    Target target(sway::RecordingTarget::Kind(kind), QStringLiteral("Wayland Typing Target"));
    QVERIFY(target.start(*m_windows));
    QVERIFY(activate(target.id));
    QVERIFY(m_injector->typeActions(actionsFor(text + QLatin1Char('\n'))));
    QCOMPARE(target.waitForText(text + QLatin1Char('\n')), text + QLatin1Char('\n'));
}

// Into a window of Chromium's (by its app id), emoji are pasted: the Qt window pastes
// the same way. The clipboard is the user's again once the job is over, as it was, and
// stays empty when it was.
void TestWaylandBackend::pastedEmojiLeaveTheUsersClipboard_data()
{
    QTest::addColumn<QString>("users");
    QTest::newRow("a text") << QStringLiteral("the user's own copy, ж 😀");
    QTest::newRow("nothing") << QString();
}

void TestWaylandBackend::pastedEmojiLeaveTheUsersClipboard()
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

    Target target(sway::RecordingTarget::Qt, QStringLiteral("Pasting Target"), QStringLiteral("chromium"));
    QVERIFY(target.start(*m_windows));
    QVERIFY(activate(target.id));
    const QString text = QStringLiteral("a 👍 b 👨‍👩‍👧 🇩🇪 c\n");
    {
        platform::InjectionJob job(*m_injector);
        m_injector->setTargetWindow(target.id);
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

// Each call begins with characters the keymap does not hold yet, so the keymap changes
// right before its first key: that key must arrive like every other.
void TestWaylandBackend::firstKeyAfterEveryKeymapChange_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("foot") << int(sway::RecordingTarget::Foot);
    QTest::newRow("qt") << int(sway::RecordingTarget::Qt);
}

void TestWaylandBackend::firstKeyAfterEveryKeymapChange()
{
    QFETCH(int, kind);
    Target target(sway::RecordingTarget::Kind(kind), QStringLiteral("Keymap Change Target"));
    QVERIFY(target.start(*m_windows));
    QVERIFY(activate(target.id));
    static char32_t next = 0x0410; // Cyrillic, then on: never typed before in this run
    QString expected;
    for (int call = 0; call < 8; ++call) {
        QString line;
        line += QString::fromUcs4(&next, 1);
        ++next;
        line += QStringLiteral("x%1").arg(call);
        QVERIFY(m_injector->typeActions(actionsFor(line)));
        QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("\n"))));
        expected += line + QLatin1Char('\n');
    }
    QCOMPARE(target.waitForText(expected), expected);
}

// Alt+C (paging) reaches a terminal as Escape and the key; the key after it is plain.
void TestWaylandBackend::altAndShiftAreLetGo()
{
    Target target(sway::RecordingTarget::Foot, QStringLiteral("Alt Target"));
    QVERIFY(target.start(*m_windows));
    QVERIFY(activate(target.id));
    KeyActions actions{KeyAction::ofCharacter(U'c', platform::AltModifier),
                       KeyAction::ofCharacter(U'C', platform::AltModifier)};
    QVERIFY(m_injector->typeActions(actions));
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("x\n"))));
    QCOMPARE(target.waitForText(QStringLiteral("\x1b"
                                               "c\x1b"
                                               "Cx\n")),
             QStringLiteral("\x1b"
                            "c\x1b"
                            "Cx\n"));
}

// A long line is paced to what a busy client takes, a second or more for a few thousand
// characters: the program gets its turn meanwhile (the wait hook), and can stop the call
// there, with what was typed before exact.
void TestWaylandBackend::aLongCallGivesTheProgramItsTurn()
{
    Target target(sway::RecordingTarget::Foot, QStringLiteral("Long Call Target"));
    QVERIFY(target.start(*m_windows));
    QVERIFY(activate(target.id));
    QString line;
    while (line.size() < 6000)
        line += QStringLiteral("paced %1 ").arg(line.size());
    int calls = 0;
    m_injector->setWaitHook([&] { return ++calls < 3; });
    const bool typed = m_injector->typeActions(actionsFor(line)).ok();
    m_injector->setWaitHook({});
    QVERIFY2(!typed, "the call went on");
    QCOMPARE(calls, 3);
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("\n"))));
    QTRY_VERIFY_WITH_TIMEOUT(target.text().endsWith(QLatin1Char('\n')), 20000);
    const QString got = target.text();
    QVERIFY2(got.size() < line.size(), qPrintable(got));
    QVERIFY(line.startsWith(got.chopped(1)));
}

void TestWaylandBackend::findsWholeTitlesOnly()
{
    Target target(sway::RecordingTarget::Qt, QStringLiteral("PowWow [Personal Communicator]"));
    QVERIFY(target.start(*m_windows));
    QCOMPARE(m_windows->findWindowByTitle("PowWow [Personal Communicator]"), target.id);
    QCOMPARE(m_windows->findWindowByTitle("PowWow"), WindowId(0));
    QCOMPARE(m_windows->findWindowByTitle("PowWow [Personal Communicator] "), WindowId(0));
    QCOMPARE(m_windows->findWindowByTitle(""), WindowId(0));
    const std::vector<std::string> titles = titlesOf(*m_windows);
    QVERIFY(std::find(titles.begin(), titles.end(), "PowWow [Personal Communicator]") != titles.end());
}

// Our windows are known by their app id; here foot stands in for us.
void TestWaylandBackend::neverFindsOwnWindows()
{
    Target target(sway::RecordingTarget::Foot, QStringLiteral("Own Window"));
    QVERIFY(target.start(*m_windows));
    platform::WaylandWindowSystem asFoot(*m_connection, "foot");
    QCOMPARE(asFoot.findWindowByTitle("Own Window"), WindowId(0));
    const std::vector<std::string> titles = titlesOf(asFoot);
    QVERIFY(std::find(titles.begin(), titles.end(), "Own Window") == titles.end());
}

// Each window names its program by its app id. Of several, the one focused last ranks
// first, whether it is the newest or not.
void TestWaylandBackend::namesApplicationsAndTheWindowFocusedLast()
{
    Target older(sway::RecordingTarget::Foot, QStringLiteral("Ranked Older"));
    QVERIFY(older.start(*m_windows));
    Target newer(sway::RecordingTarget::Qt, QStringLiteral("Ranked Newer"));
    QVERIFY(newer.start(*m_windows));
    for (const platform::WindowInfo &w : m_windows->openWindows())
        if (w.id == older.id)
            QCOMPARE(w.appIds, std::vector<std::string>{"foot"});

    const auto focusedLast = [&] {
        return platform::mostRecentlyFocused(m_windows->openWindows(), [&](const platform::WindowInfo &w) {
            return w.id == older.id || w.id == newer.id;
        });
    };
    for (const Target *t : {&older, &newer, &older}) {
        sway::Command(QStringLiteral("[con_id=%1] focus").arg(t->recorder.viewId()));
        QTRY_COMPARE(focusedLast(), t->id);
    }
}

// sway has no minimised state: its scratchpad is where a window goes out of sight, and
// activating brings it back.
void TestWaylandBackend::bringsBackFromScratchpad()
{
    Target target(sway::RecordingTarget::Foot, QStringLiteral("Hidden Target"));
    QVERIFY(target.start(*m_windows));
    Target other(sway::RecordingTarget::Qt, QStringLiteral("Other Window"));
    QVERIFY(other.start(*m_windows));
    sway::Command(sway::TitleCriteria(target.title()) + QStringLiteral(" move scratchpad"));
    QVERIFY(!m_windows->waitForFocus(target.id, 300ms));
    QCOMPARE(m_windows->findWindowByTitle(target.title().toStdString()), target.id);
    if (m_windows->isMinimized(target.id))
        m_windows->restore(target.id, m_windows->isMaximized(target.id));
    else
        m_windows->raise(target.id);
    QVERIFY(m_windows->waitForFocus(target.id, 2000ms));
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("back\n"))));
    QCOMPARE(target.waitForText(QStringLiteral("back\n")), QStringLiteral("back\n"));
    QCOMPARE(other.text(), QString());
}

// Keys meant for one window never go to another that has the focus, even one with the
// same title.
void TestWaylandBackend::typesNothingWhenTargetLosesFocus()
{
    Target target(sway::RecordingTarget::Foot, QStringLiteral("Same Title"));
    QVERIFY(target.start(*m_windows));
    Target twin(sway::RecordingTarget::Qt, QStringLiteral("Same Title"));
    QVERIFY(twin.start(*m_windows));
    QVERIFY(m_windows->waitForFocus(twin.id, 2000ms));

    platform::InjectionJob job(*m_injector);
    m_injector->setTargetWindow(target.id);
    QVERIFY(!m_injector->typeActions(actionsFor(QStringLiteral("wrong window\n"))));
    QTest::qWait(300);
    QCOMPARE(twin.text(), QString());
    QCOMPARE(target.text(), QString());

    // Once it has the focus again, typing goes on.
    QVERIFY(activate(target.id));
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("right window\n"))));
    QCOMPARE(target.waitForText(QStringLiteral("right window\n")), QStringLiteral("right window\n"));
    QCOMPARE(twin.text(), QString());
}

// The click on our bar that began a send can take the focus back after the target was
// activated (the toolkit activates the bar through a token it fetches first). Before the
// job's first key that is undone; once keys went out, the focus found elsewhere ends the
// typing as always. Here the Qt recording window stands in for our bar.
void TestWaylandBackend::ownWindowBeforeTheFirstKeyGivesTheFocusBack()
{
    Target target(sway::RecordingTarget::Foot, QStringLiteral("Reclaimed Target"));
    QVERIFY(target.start(*m_windows));
    Target bar(sway::RecordingTarget::Qt, QStringLiteral("Our Bar"));
    QVERIFY(bar.start(*m_windows));
    QVERIFY(m_windows->waitForFocus(bar.id, 2000ms));
    platform::WaylandKeystrokeInjector injector(*m_connection, "brindle-qt-target");

    platform::InjectionJob job(injector);
    injector.setTargetWindow(target.id);
    QVERIFY(injector.typeActions(actionsFor(QStringLiteral("first\n"))));
    QCOMPARE(target.waitForText(QStringLiteral("first\n")), QStringLiteral("first\n"));

    sway::Command(QStringLiteral("[con_id=%1] focus").arg(bar.recorder.viewId()));
    QVERIFY(m_windows->waitForFocus(bar.id, 2000ms));
    QVERIFY(!injector.typeActions(actionsFor(QStringLiteral("second\n"))));
    QTest::qWait(300);
    QCOMPARE(target.text(), QStringLiteral("first\n"));
    QCOMPARE(bar.text(), QString());
}

void TestWaylandBackend::noticesClosedWindow()
{
    auto target = std::make_unique<Target>(sway::RecordingTarget::Qt, QStringLiteral("Closing Window"));
    QVERIFY(target->start(*m_windows));
    const WindowId id = target->id;
    target->recorder.stop();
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

QTEST_GUILESS_MAIN(TestWaylandBackend)
#include "tst_waylandbackend.moc"
