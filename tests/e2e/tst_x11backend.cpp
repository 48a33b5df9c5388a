// The X11 backend against a real X server: run once under openbox and once on a bare
// server (see CMakeLists.txt); cases that only make sense with a window manager skip on
// the bare one.

#include "platform/keystrokeinjector.h"
#include "platform/x11/x11display.h"
#include "platform/x11/x11keystrokeinjector.h"
#include "platform/x11/x11windowsystem.h"
#include "textactions.h"
#include "x11probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

// After Qt's headers: Xlib's macros (KeyPress, None) would rename Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace brindle;
using brindle::e2e::actionsFor;
using platform::KeyAction;
using platform::KeyActions;
using platform::WindowId;
using namespace std::chrono_literals;

namespace {

// One of the recording windows in targets/, as a child process.
class RecordingTarget final {
public:
    enum Kind { Xlib, Qt, Xterm };

    RecordingTarget(Kind kind, const QString &title, const QString &geometry = {})
        : m_kind(kind), m_title(title), m_geometry(geometry)
    {
    }
    ~RecordingTarget() { stop(); }

    bool start(platform::WindowSystem &ws)
    {
        static int counter = 0;
        m_out = QDir::current().absoluteFilePath(QStringLiteral("target%1.txt").arg(++counter));
        QFile::remove(m_out + QStringLiteral(".ready"));
        QStringList args{QStringLiteral("--title"), m_title, QStringLiteral("--out"), m_out};
        if (!m_geometry.isEmpty())
            args << QStringLiteral("--geometry") << m_geometry;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (m_kind == Xterm) {
            // A terminal passes on what it is typed a line at a time.
            const QString script = QStringLiteral("touch '%1'; touch '%1.ready'; exec cat > '%1'").arg(m_out);
            m_process.start(QStringLiteral("xterm"),
                            {QStringLiteral("-u8"), QStringLiteral("-T"), m_title,
                             QStringLiteral("-geometry"), QStringLiteral("80x24+300+300"),
                             QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), script});
        } else {
            m_process.start(QString::fromUtf8(m_kind == Xlib ? BRINDLE_XLIB_TARGET : BRINDLE_QT_TARGET),
                            args);
        }
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(m_out + QStringLiteral(".ready"))) {
            if (timer.elapsed() > 10000)
                return false;
            QTest::qWait(20);
        }
        // Ready means mapped and focused; the window manager may list it a moment later.
        while ((m_id = ws.findWindowByTitle(m_title.toStdString())) == 0 && timer.elapsed() < 15000)
            QTest::qWait(20);
        return m_id != 0;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString text() const
    {
        QFile file(m_out);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    // The recorded text once it equals `expected`, or what it is when time runs out.
    QString waitForText(const QString &expected, int timeoutMs = 20000) const
    {
        QElapsedTimer timer;
        timer.start();
        QString now = text();
        while (now != expected && timer.elapsed() < timeoutMs) {
            QTest::qWait(20);
            now = text();
        }
        return now;
    }

    WindowId id() const { return m_id; }
    QString title() const { return m_title; }
    QString outPath() const { return m_out; }

private:
    Kind m_kind;
    QString m_title;
    QString m_geometry;
    QString m_out;
    QProcess m_process;
    WindowId m_id = 0;
};

std::vector<std::string> titlesOf(platform::WindowSystem &ws)
{
    std::vector<std::string> titles;
    for (const platform::WindowInfo &w : ws.openWindows())
        titles.push_back(w.title);
    return titles;
}

} // namespace

class TestX11Backend final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void findsWholeTitlesOnly();
    void findsClientsInsideFrames();
    void skipsOurOwnWindows();
    void namesApplicationsAndTheWindowFocusedLast();
    void restoresAsItWasBeforeMinimising_data();
    void restoresAsItWasBeforeMinimising();
    void raisesCoveredWindowWithoutMovingIt();
    void typesExactly_data();
    void typesExactly();
    void longTextArrivesComplete_data();
    void longTextArrivesComplete();
    void announcedCharactersTypeExactly_data() { longTextArrivesComplete_data(); }
    void announcedCharactersTypeExactly();
    void failsOnUntypableCharacterWithNothingHeld();
    void focusTakenMidLineLetsFewKeysAstray();
    void keepAboveLeavesTheFocusAlone();
    void modifierStillHeldByTheUserDoesNotChangeTheText_data();
    void modifierStillHeldByTheUserDoesNotChangeTheText();
    void vanishedWindowIsHarmless();
    void focusTakenMidLineStopsTheTyping_data();
    void focusTakenMidLineStopsTheTyping();
    void nothingIsTypedIntoAnotherClientsGrab();
    void grabTakenMidLineStopsTheTyping();
    void typesIntoAChildOfTheTarget();
    void knowsItsOwnKeysByTheirTime();
    void knowsItsOwnKeysUnderAWindowManagerThatStampsNewWindows();
    void proseInAnotherScriptArrivesExactly_data();
    void proseInAnotherScriptArrivesExactly();
    void modifierPressedMidCallStopsIt();
    void aWaitOfOursCanBeEnded_data();
    void aWaitOfOursCanBeEnded();
    // Change the keymap: keep them last.
    void keymapLoadedMidCallStopsIt();
    void keymapLoadedMidJobTypesNothingWrong();
    void layoutSwitchBetweenCallsKeepsCharactersRight();

private:
    RecordingTarget &target(const QString &which);
    void checkKeyboardLeftAlone();

    std::unique_ptr<platform::X11Display> m_display;
    std::unique_ptr<platform::X11WindowSystem> m_ws;
    std::unique_ptr<platform::X11KeystrokeInjector> m_injector;
    std::unique_ptr<testing::X11Probe> m_probe;
    std::unique_ptr<RecordingTarget> m_xlib;
    std::unique_ptr<RecordingTarget> m_qt;
    std::vector<unsigned long> m_mapping;
    bool m_wm = false;
};

void TestX11Backend::initTestCase()
{
    m_display = platform::X11Display::open();
    QVERIFY2(m_display, "no X display: run under tests/e2e/display.sh");
    m_ws = std::make_unique<platform::X11WindowSystem>(*m_display);
    m_injector = std::make_unique<platform::X11KeystrokeInjector>(*m_display);
    m_probe = std::make_unique<testing::X11Probe>();
    QVERIFY(m_probe->isOpen());
    m_wm = m_probe->hasWindowManager();
    qInfo("window manager: %s", m_wm ? "yes" : "none");
    m_mapping = m_probe->keyboardMappingDump();

    m_xlib = std::make_unique<RecordingTarget>(RecordingTarget::Xlib, QStringLiteral("Brindle Xlib Target"),
                                               QStringLiteral("500x300+40+40"));
    QVERIFY(m_xlib->start(*m_ws));
    m_qt = std::make_unique<RecordingTarget>(RecordingTarget::Qt, QStringLiteral("Brindle Qt Target"),
                                             QStringLiteral("500x300+600+40"));
    QVERIFY(m_qt->start(*m_ws));
}

void TestX11Backend::cleanupTestCase()
{
    m_xlib.reset();
    m_qt.reset();
}

RecordingTarget &TestX11Backend::target(const QString &which)
{
    return which == QLatin1String("qt") ? *m_qt : *m_xlib;
}

void TestX11Backend::checkKeyboardLeftAlone()
{
    QCOMPARE(m_probe->keysDown(), std::vector<int>{});
    QVERIFY2(m_probe->keyboardMappingDump() == m_mapping, "the keyboard mapping was not restored");
    QCOMPARE(m_probe->lockedGroup(), 0);
    QCOMPARE(m_probe->lockedModifiers(), 0u);
}

void TestX11Backend::findsWholeTitlesOnly()
{
    RecordingTarget longer(RecordingTarget::Xlib, QStringLiteral("Brindle Xlib Target [Personal]"));
    QVERIFY(longer.start(*m_ws));

    QCOMPARE(m_ws->findWindowByTitle("Brindle Xlib Target"), m_xlib->id());
    QCOMPARE(m_ws->findWindowByTitle("Brindle Xlib Target [Personal]"), longer.id());
    QVERIFY(longer.id() != m_xlib->id());
    QCOMPARE(m_ws->findWindowByTitle("Brindle Xlib"), WindowId(0));
    QCOMPARE(m_ws->findWindowByTitle("Brindle Xlib Target "), WindowId(0));
    QCOMPARE(m_ws->findWindowByTitle("brindle xlib target"), WindowId(0));
    QCOMPARE(m_ws->findWindowByTitle(""), WindowId(0));

    const auto titles = titlesOf(*m_ws);
    for (const char *t : {"Brindle Xlib Target", "Brindle Qt Target", "Brindle Xlib Target [Personal]"})
        QVERIFY2(std::find(titles.begin(), titles.end(), t) != titles.end(), t);
}

void TestX11Backend::findsClientsInsideFrames()
{
    if (m_wm)
        QSKIP("the window manager's client list is used instead");
    // Frames left behind by a reparenting window manager: the title is on the client.
    const WindowId client = m_probe->createFramedClient("Brindle Framed Client");
    QCOMPARE(m_ws->findWindowByTitle("Brindle Framed Client"), client);
    m_probe->destroyTopLevel(client);
    QCOMPARE(m_ws->findWindowByTitle("Brindle Framed Client"), WindowId(0));
}

// A window of this very process (its process id, on this host) is never the target, even
// when its title is: typing into our own bar would press its buttons.
void TestX11Backend::skipsOurOwnWindows()
{
    char host[256] = {};
    QVERIFY(gethostname(host, sizeof host - 1) == 0);
    const std::string title = "Brindle Twin";
    const WindowId ours = m_probe->createTitledWindow(title, long(getpid()), host);
    const WindowId onlyOurs = m_probe->createTitledWindow("Brindle Own Only", long(getpid()), host);
    const WindowId otherHost =
        m_probe->createTitledWindow("Brindle Other Host", long(getpid()), "elsewhere.example");
    const WindowId foreign = m_probe->createTitledWindow(title, long(getpid()) + 1, host);

    QTRY_COMPARE(m_ws->findWindowByTitle("Brindle Other Host"), otherHost);
    QTRY_COMPARE(m_ws->findWindowByTitle(title), foreign);
    QCOMPARE(m_ws->findWindowByTitle("Brindle Own Only"), WindowId(0));
    const auto titles = titlesOf(*m_ws);
    QCOMPARE(std::count(titles.begin(), titles.end(), title), 1);
    QCOMPARE(std::count(titles.begin(), titles.end(), std::string("Brindle Own Only")), 0);

    for (WindowId w : {ours, onlyOurs, otherHost, foreign})
        m_probe->destroyWindow(w);
}

// Each window names its program by WM_CLASS. Of several, the one given the focus last
// ranks first, also when it was given the focus without being raised (the top-most is
// then another).
void TestX11Backend::namesApplicationsAndTheWindowFocusedLast()
{
    const auto find = [&](WindowId id) {
        for (const platform::WindowInfo &w : m_ws->openWindows())
            if (w.id == id)
                return w;
        return platform::WindowInfo{};
    };
    QCOMPARE(find(m_xlib->id()).appIds,
             (std::vector<std::string>{"brindle-xlib-target", "BrindleXlibTarget"}));

    const auto focusedLast = [&] {
        return platform::mostRecentlyFocused(m_ws->openWindows(), [&](const platform::WindowInfo &w) {
            return w.id == m_xlib->id() || w.id == m_qt->id();
        });
    };
    for (const RecordingTarget *t : {m_qt.get(), m_xlib.get(), m_qt.get(), m_xlib.get()}) {
        const QString id = QString::number(t->id());
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
        QTRY_COMPARE(m_probe->focus(), t->id());
        QTRY_COMPARE(focusedLast(), t->id());
    }
}

void TestX11Backend::restoresAsItWasBeforeMinimising_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("normal") << false;
    QTest::newRow("maximised") << true;
}

void TestX11Backend::restoresAsItWasBeforeMinimising()
{
    if (!m_wm)
        QSKIP("minimising needs a window manager");
    QFETCH(bool, maximized);
    RecordingTarget t(RecordingTarget::Xlib, QStringLiteral("Brindle Restore %1").arg(maximized),
                      QStringLiteral("300x200+200+200"));
    QVERIFY(t.start(*m_ws));
    auto isMax = [&] {
        const auto s = m_probe->netWmState(t.id());
        return std::count(s.begin(), s.end(), "_NET_WM_STATE_MAXIMIZED_VERT") +
                   std::count(s.begin(), s.end(), "_NET_WM_STATE_MAXIMIZED_HORZ") ==
               2;
    };
    if (maximized) {
        m_probe->setMaximized(t.id(), true);
        QTRY_VERIFY(isMax());
    }
    // The window manager sizes and moves a window in steps (the maximised size was seen at
    // the old place), so the place to come back to is where the window settles.
    auto settledGeometry = [&] {
        auto last = m_probe->rootGeometry(t.id());
        for (int steady = 0, polls = 0; steady < 3 && polls < 50; ++polls) {
            QTest::qWait(100);
            const auto now = m_probe->rootGeometry(t.id());
            steady = now == last ? steady + 1 : 0;
            last = now;
        }
        return last;
    };
    const auto before = settledGeometry();

    m_probe->minimize(t.id());
    QTRY_VERIFY(m_ws->isMinimized(t.id()));
    QTRY_COMPARE(m_ws->isMaximized(t.id()), maximized);

    m_ws->restore(t.id(), m_ws->isMaximized(t.id()));
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    QTRY_VERIFY(!m_ws->isMinimized(t.id()));
    QTRY_COMPARE(isMax(), maximized);
    QTRY_COMPARE(m_probe->rootGeometry(t.id()), before);
}

void TestX11Backend::raisesCoveredWindowWithoutMovingIt()
{
    RecordingTarget below(RecordingTarget::Xlib, QStringLiteral("Brindle Below"),
                          QStringLiteral("300x200+100+500"));
    QVERIFY(below.start(*m_ws));
    RecordingTarget above(RecordingTarget::Qt, QStringLiteral("Brindle Above"),
                          QStringLiteral("300x200+150+550"));
    QVERIFY(above.start(*m_ws));
    QCOMPARE(m_ws->waitForFocus(below.id(), 0ms).cause(), platform::Cause::FocusLost);
    const auto geometry = m_probe->rootGeometry(below.id());

    m_ws->raise(below.id());
    QVERIFY(m_ws->waitForFocus(below.id(), 2s));
    QCOMPARE(m_probe->rootGeometry(below.id()), geometry);

    auto position = [&](WindowId w) {
        const auto order = m_probe->stacking();
        const WindowId key = m_wm ? w : m_probe->topLevelOf(w);
        return std::find(order.begin(), order.end(), key) - order.begin();
    };
    QTRY_VERIFY(position(below.id()) > position(above.id()));

    // And the keys go there.
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("raised"))));
    QCOMPARE(below.waitForText(QStringLiteral("raised")), QStringLiteral("raised"));
}

void TestX11Backend::typesExactly_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("text");
    QString ideographs;
    for (char32_t c = 0x4e00; c < 0x4e00 + 100; ++c)
        ideographs += QString::fromUcs4(&c, 1);
    const QList<QPair<const char *, QString>> texts{
        {"key syntax characters", QStringLiteral("+^%~()[]{}")},
        {"shifted symbols", QStringLiteral("!\"#$&'*,-./:;<=>?@\\_`| ABC xyz 0123456789")},
        {"enter and tab", QStringLiteral("one\ttwo\nthree\n\tfour")},
        {"unicode", QStringLiteral("é ß € ж 日本 ") + QString::fromUcs4(U"\U0001F600", 1)},
        {"mixed", QStringLiteral("Grüße, Ärger & 100€ {ok}\nжжж ЖЖЖ ñ")},
        // The last characters sit on places with a group and a level of their own, locked
        // for them: the call must put the user's back with no layout key after them.
        {"ends on a place in another group", ideographs},
    };
    for (const char *where : {"xlib", "qt"}) {
        for (const auto &[name, text] : texts)
            QTest::addRow("%s: %s", where, name) << QString::fromLatin1(where) << text;
    }
}

void TestX11Backend::typesExactly()
{
    QFETCH(QString, where);
    QFETCH(QString, text);
    RecordingTarget &t = target(where);
    const QString expected = t.text() + text;

    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    QVERIFY(m_injector->typeActions(actionsFor(text)));
    checkKeyboardLeftAlone();
    QCOMPARE(t.waitForText(expected), expected);
}

void TestX11Backend::modifierStillHeldByTheUserDoesNotChangeTheText_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("when a job starts") << QString();
    // While a call types, the modifiers are read at its marks; between calls only the
    // state events tell of one, and the next call must hear them.
    QTest::newRow("between two calls of a job") << QStringLiteral("page ");
}

void TestX11Backend::modifierStillHeldByTheUserDoesNotChangeTheText()
{
    QFETCH(QString, before);
    RecordingTarget &t = target(QStringLiteral("xlib"));
    const QString expected = t.text() + QStringLiteral("page bob\n");
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    {
        platform::InjectionJob job(*m_injector);
        if (!before.isEmpty())
            QVERIFY(m_injector->typeActions(actionsFor(before)));
        // As after a Ctrl+P whose Ctrl is still down when the typing starts.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("ctrl")});
        QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("page bob\n").mid(before.size()))));
    }
    checkKeyboardLeftAlone();
    QCOMPARE(t.waitForText(expected), expected);
}

void TestX11Backend::longTextArrivesComplete_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("xlib") << QStringLiteral("xlib");
    QTest::newRow("qt") << QStringLiteral("qt");
}

void TestX11Backend::longTextArrivesComplete()
{
    QFETCH(QString, where);
    RecordingTarget &t = target(where);

    // Lines as a text file is sent: one call per line inside one job. The first line
    // holds more distinct characters than the keyboard has places for (928 on Xvfb), so
    // it is split and places are rebound within one call.
    QStringList lines;
    QString first = QStringLiteral("Start ");
    for (char32_t c = 0x4e00; c < 0x4e00 + 1000; ++c)
        first += QString::fromUcs4(&c, 1);
    lines << first;
    int length = int(first.size()) + 1;
    for (int i = 0; length < 5000; ++i) {
        const QString line =
            QStringLiteral("Line %1: The Quick {brown} fox +^%~ (jumps) [over] ж€é 日本 ").arg(i) +
            QString::fromUcs4(U"\U0001F600", 1);
        length += int(line.size()) + 1;
        lines << line;
    }
    const QString expected = t.text() + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');

    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    QElapsedTimer timer;
    timer.start();
    {
        platform::InjectionJob job(*m_injector);
        for (const QString &line : lines)
            QVERIFY(m_injector->typeActions(actionsFor(line + QLatin1Char('\n'))));
    }
    const qint64 sent = timer.elapsed();
    checkKeyboardLeftAlone();
    const QString got = t.waitForText(expected, 60000);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    qInfo("%d characters: sent in %lld ms, all received after %lld ms", length, sent, timer.elapsed());
}

// A file's characters are announced before its lines are typed; each line brings new ones,
// on all four levels of the spare keys, as a text in another script does.
void TestX11Backend::announcedCharactersTypeExactly()
{
    QFETCH(QString, where);
    RecordingTarget &t = target(where);

    std::u32string all;
    QStringList lines;
    for (int line = 0; line < 10; ++line) {
        QString text = QStringLiteral("%1: ").arg(line);
        for (int i = 0; i < 7; ++i) {
            const char32_t c = U'\u0410' + char32_t(line * 7 + i) % 32 + (line >= 5 ? 0x3000 : 0);
            all.push_back(c);
            text += QString::fromUcs4(&c, 1);
        }
        lines << text;
    }
    const QString expected = t.text() + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');

    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    {
        platform::InjectionJob job(*m_injector);
        m_injector->expectCharacters(all);
        for (const QString &line : lines)
            QVERIFY(m_injector->typeActions(actionsFor(line + QLatin1Char('\n'))));
    }
    checkKeyboardLeftAlone();
    QCOMPARE(t.waitForText(expected), expected);
}

void TestX11Backend::failsOnUntypableCharacterWithNothingHeld()
{
    RecordingTarget &t = *m_xlib;
    const QString expected = t.text() + QStringLiteral("A+");
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    // A lone surrogate is no character; what came before it stays typed.
    KeyActions actions = actionsFor(QStringLiteral("A+"));
    actions.push_back(KeyAction::ofCharacter(0xd800));
    actions.push_back(KeyAction::ofCharacter(U'x'));
    QVERIFY(!m_injector->typeActions(actions));
    checkKeyboardLeftAlone();
    QCOMPARE(t.waitForText(expected), expected);
}

// Another window takes the focus in the middle of a 5,000-character line: the keys stop
// going out within a few, the call reports the failure and nothing stays pressed.
void TestX11Backend::focusTakenMidLineLetsFewKeysAstray()
{
    RecordingTarget thief(RecordingTarget::Xlib, QStringLiteral("Brindle Thief"),
                          QStringLiteral("300x200+700+600"));
    QVERIFY(thief.start(*m_ws));
    RecordingTarget &t = *m_xlib;
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    const qsizetype before = t.text().size();
    QString line;
    for (int i = 0; i < 5000; ++i)
        line += QChar(u'a' + i % 26);

    QVERIFY(m_probe->startFocusThief(t.id(), thief.id(), 300));
    bool typed = true;
    {
        platform::InjectionJob job(*m_injector);
        m_injector->setTargetWindow(t.id());
        typed = m_injector->typeActions(actionsFor(line)).ok();
    }
    QVERIFY2(m_probe->finishFocusThief(10000), "the focus was never taken");
    checkKeyboardLeftAlone();
    QTest::qWait(500);
    const QString astray = thief.text();
    const QString arrived = t.text().mid(before);
    qInfo("the target got %lld keys, the other window %lld", qlonglong(arrived.size()),
          qlonglong(astray.size()));
    QVERIFY2(!typed, "the line was reported typed");
    QVERIFY2(astray.size() < 64, qPrintable(QStringLiteral("%1 keys went astray").arg(astray.size())));
    QVERIFY(line.startsWith(arrived));
}

void TestX11Backend::keepAboveLeavesTheFocusAlone()
{
    if (!m_wm)
        QSKIP("keeping above is the window manager's");
    RecordingTarget own(RecordingTarget::Qt, QStringLiteral("Brindle Own Bar"),
                        QStringLiteral("200x100+900+600"));
    QVERIFY(own.start(*m_ws));
    m_ws->raise(m_xlib->id());
    QVERIFY(m_ws->waitForFocus(m_xlib->id(), 2s));

    auto above = [&] {
        const auto s = m_probe->netWmState(own.id());
        return std::find(s.begin(), s.end(), "_NET_WM_STATE_ABOVE") != s.end();
    };
    m_ws->setKeepAbove(own.id(), true);
    QTRY_VERIFY(above());
    QTest::qWait(200);
    QVERIFY(m_ws->waitForFocus(m_xlib->id(), 0ms));

    m_ws->setKeepAbove(own.id(), false);
    QTRY_VERIFY(!above());
    QTest::qWait(200);
    QVERIFY(m_ws->waitForFocus(m_xlib->id(), 0ms));
}

void TestX11Backend::vanishedWindowIsHarmless()
{
    RecordingTarget t(RecordingTarget::Xlib, QStringLiteral("Brindle Vanishing"));
    QVERIFY(t.start(*m_ws));
    const WindowId id = t.id();
    t.stop();
    QTRY_COMPARE(m_ws->findWindowByTitle("Brindle Vanishing"), WindowId(0));

    QVERIFY(!m_ws->isMinimized(id));
    QVERIFY(!m_ws->isMaximized(id));
    QCOMPARE(m_ws->raise(id).cause(), platform::Cause::WindowGone);
    QCOMPARE(m_ws->restore(id, true).cause(), platform::Cause::WindowGone);
    m_ws->setKeepAbove(id, true);
    QCOMPARE(m_ws->waitForFocus(id, 100ms).cause(), platform::Cause::WindowGone);
}

void TestX11Backend::focusTakenMidLineStopsTheTyping_data()
{
    QTest::addColumn<bool>("pinned");
    QTest::newRow("pinned to the target") << true;
    QTest::newRow("no target: where the focus was") << false;
}

// Another window takes the focus while one long line is typed: it gets fewer than 64 keys
// (the focus is asked at least every 64 events), and the call reports the failure.
void TestX11Backend::focusTakenMidLineStopsTheTyping()
{
    QFETCH(bool, pinned);
    RecordingTarget thief(RecordingTarget::Xlib, QStringLiteral("Brindle Thief %1").arg(pinned),
                          QStringLiteral("300x200+100+450"));
    QVERIFY(thief.start(*m_ws));
    RecordingTarget &t = *m_xlib;
    const QString before = t.text();
    QString line;
    while (line.size() < 20000)
        line += QStringLiteral("steady typing %1, ").arg(line.size());

    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    // Takes the focus once the target has received a few hundred characters.
    const QString out = t.outPath();
    QProcess stealer;
    stealer.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("while [ $(stat -c %s '%1') -lt %2 ]; do :; done; xdotool windowfocus %3")
                       .arg(out)
                       .arg(before.toUtf8().size() + 300)
                       .arg(thief.id())});
    QVERIFY(stealer.waitForStarted());

    bool typed = true;
    {
        platform::InjectionJob job(*m_injector);
        if (pinned)
            m_injector->setTargetWindow(t.id());
        typed = m_injector->typeActions(actionsFor(line)).ok();
    }
    QVERIFY(stealer.waitForFinished(10000));
    checkKeyboardLeftAlone();
    QVERIFY2(!typed, "the typing went on in another window");
    QTest::qWait(300);
    const QString got = t.text().mid(before.size());
    const QString stolen = thief.text();
    qInfo("target got %lld characters, the other window %lld", qlonglong(got.size()),
          qlonglong(stolen.size()));
    QVERIFY(got.size() >= 300 && got.size() < line.size());
    QVERIFY(line.startsWith(got));
    QVERIFY2(stolen.size() < 64, qPrintable(stolen));
    QVERIFY(line.mid(got.size()).startsWith(stolen));
}

void TestX11Backend::nothingIsTypedIntoAnotherClientsGrab()
{
    RecordingTarget &t = *m_xlib;
    const QString before = t.text();
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    QVERIFY(m_probe->grabKeyboard());
    platform::Result typed;
    {
        platform::InjectionJob job(*m_injector);
        m_injector->setTargetWindow(t.id());
        typed = m_injector->typeActions(actionsFor(QStringLiteral("into the grab")));
    }
    m_probe->ungrabKeyboard();
    QVERIFY(!typed);
    // The program tells its user so: no guess from the focus, which never moved.
    QCOMPARE(platform::causeName(typed.cause()), platform::causeName(platform::Cause::KeyboardGrabbed));
    checkKeyboardLeftAlone();

    // Once the grab is gone, typing goes on as before.
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    {
        platform::InjectionJob job(*m_injector);
        m_injector->setTargetWindow(t.id());
        QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("after"))));
    }
    QCOMPARE(t.waitForText(before + QStringLiteral("after")), before + QStringLiteral("after"));
}

// Another client grabs the keyboard in the middle of a long line (a screen locker coming
// up, a menu opened by a shortcut): fewer than 64 keys go into the grab, and the call
// reports the failure.
void TestX11Backend::grabTakenMidLineStopsTheTyping()
{
    RecordingTarget &t = *m_xlib;
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    const qsizetype before = t.text().size();
    QString line;
    for (int i = 0; i < 5000; ++i)
        line += QChar(u'a' + i % 26);

    QVERIFY(m_probe->startKeyboardGrabber(t.id(), 300));
    bool typed = true;
    {
        platform::InjectionJob job(*m_injector);
        m_injector->setTargetWindow(t.id());
        typed = m_injector->typeActions(actionsFor(line)).ok();
    }
    const int intoGrab = m_probe->finishKeyboardGrabber(10000);
    checkKeyboardLeftAlone();
    QTest::qWait(300);
    const QString arrived = t.text().mid(before);
    qInfo("the target got %lld keys, the grab %d", qlonglong(arrived.size()), intoGrab);
    QVERIFY2(intoGrab >= 0, "the keyboard was never grabbed");
    QVERIFY2(!typed, "the line was reported typed");
    QVERIFY2(intoGrab < 64, qPrintable(QStringLiteral("%1 keys went into the grab").arg(intoGrab)));
    QVERIFY(line.startsWith(arrived));
}

// The focus may be on a window inside the target (a toolkit's child window): that is still
// the target; a window beside it is not.
void TestX11Backend::typesIntoAChildOfTheTarget()
{
    const WindowId parent = m_probe->createFramedClient("Brindle Parent");
    const WindowId child = m_probe->focusNewChildOf(parent);
    QTRY_COMPARE(m_probe->focus(), child);
    for (const auto &[target, inside] :
         {std::pair{parent, true}, std::pair{child, true}, std::pair{m_xlib->id(), false}}) {
        platform::InjectionJob job(*m_injector);
        m_injector->setTargetWindow(target);
        QCOMPARE(m_injector->typeActions(actionsFor(QStringLiteral("x"))).ok(), inside);
    }
    checkKeyboardLeftAlone();
    m_probe->destroyTopLevel(parent);
}

// The program drops key events in its own windows that the injector may have typed, by
// their time stamps: every key of a call must count as ours, and a key of the user's
// typed afterwards must not. A call with nothing to type comes first, as a key string of
// control characters alone makes one.
void TestX11Backend::knowsItsOwnKeysByTheirTime()
{
    RecordingTarget &t = target(QStringLiteral("xlib"));
    const QString text = QString(600, u'k');
    const QString expected = t.text() + text + QStringLiteral("u");
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));

    QVERIFY(m_injector->typeActions({}));
    bool typed = false;
    const std::vector<unsigned long> ours =
        m_probe->keyPressTimes(t.id(), [&] { typed = m_injector->typeActions(actionsFor(text)).ok(); });
    QVERIFY(typed);
    QCOMPARE(ours.size(), std::size_t(600));
    QVERIFY2(ours.back() != ours.front(), "all keys in one millisecond: the case tests little");
    for (const unsigned long time : ours)
        QVERIFY2(m_injector->mayHaveTyped(std::uint32_t(time)), qPrintable(QString::number(time)));

    QTest::qWait(20);
    const std::vector<unsigned long> users = m_probe->keyPressTimes(t.id(), [&] { m_probe->tapKey("u"); });
    QCOMPARE(users.size(), std::size_t(1));
    QVERIFY(!m_injector->mayHaveTyped(std::uint32_t(users.front())));
    QCOMPARE(t.waitForText(expected), expected);
}

// KWin stamps a property of its own (its user creation time) on every new window, the
// unmapped one the backend reads the server's time with too: that stamp is no mark of
// ours. Taken for one, it put every later mark one behind, and the keys of each call's
// last stretch passed for someone else's (and events not yet read, for heard).
void TestX11Backend::knowsItsOwnKeysUnderAWindowManagerThatStampsNewWindows()
{
    Display *stamper = XOpenDisplay(nullptr);
    QVERIFY(stamper);
    auto closeStamper = qScopeGuard([&] { XCloseDisplay(stamper); });
    XSelectInput(stamper, DefaultRootWindow(stamper), SubstructureNotifyMask);
    XSync(stamper, False);
    std::unique_ptr<platform::X11Display> display = platform::X11Display::open();
    QVERIFY(display);
    platform::X11KeystrokeInjector injector(*display);
    RecordingTarget &t = target(QStringLiteral("xlib"));
    const QString before = t.text();
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    QVERIFY(injector.typeActions(actionsFor(QStringLiteral("s"))));
    // The backend's new windows, stamped as KWin stamps them.
    const Atom stamp = XInternAtom(stamper, "_TEST_WM_STAMP", False);
    bool stamped = false;
    while (XPending(stamper)) {
        XEvent event;
        XNextEvent(stamper, &event);
        if (event.type != CreateNotify)
            continue;
        const long time = 1;
        XChangeProperty(stamper, event.xcreatewindow.window, stamp, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&time), 1);
        stamped = true;
    }
    XSync(stamper, False);
    QVERIFY2(stamped, "the backend made no window of its own: the case tests nothing");

    const QString text = QString(600, u'k');
    const QString expected = before + QStringLiteral("s") + text + QStringLiteral("uk");
    bool typed = false;
    const std::vector<unsigned long> ours =
        m_probe->keyPressTimes(t.id(), [&] { typed = injector.typeActions(actionsFor(text)).ok(); });
    QVERIFY(typed);
    QCOMPARE(ours.size(), std::size_t(600));
    // The user's key between two calls is no key of ours.
    QTest::qWait(20);
    const std::vector<unsigned long> users = m_probe->keyPressTimes(t.id(), [&] { m_probe->tapKey("u"); });
    QCOMPARE(users.size(), std::size_t(1));
    QTest::qWait(20);
    QVERIFY(injector.typeActions(actionsFor(QStringLiteral("k"))));
    for (const unsigned long time : ours)
        QVERIFY2(injector.mayHaveTyped(std::uint32_t(time)), qPrintable(QString::number(time)));
    QVERIFY(!injector.mayHaveTyped(std::uint32_t(users.front())));
    QCOMPARE(t.waitForText(expected), expected);
}

void TestX11Backend::proseInAnotherScriptArrivesExactly_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("xlib") << int(RecordingTarget::Xlib);
    QTest::newRow("qt") << int(RecordingTarget::Qt);
    QTest::newRow("xterm") << int(RecordingTarget::Xterm);
}

// More distinct characters than the keyboard has places for, as prose in another script
// has: places are rebound a few times within one job, and each target must have taken
// every change before the keys that depend on it arrive. Lines as a file sends them: the
// characters of the lines after each one announced before it.
void TestX11Backend::proseInAnotherScriptArrivesExactly()
{
    QFETCH(int, kind);
    RecordingTarget t(RecordingTarget::Kind(kind), QStringLiteral("Brindle Prose %1").arg(kind),
                      QStringLiteral("500x300+300+300"));
    QVERIFY(t.start(*m_ws));
    std::uint32_t state = 12;
    QStringList lines;
    for (int line = 0; line < 100; ++line) {
        QString text;
        for (int i = 0; i < 40; ++i) {
            state = state * 1103515245u + 12345u;
            const std::uint32_t r = (state >> 8) % 5000;
            const char32_t c = 0x4e00 + (r < 1000 ? r % 40 : r); // a few common, many rare: 2,266 distinct
            text += QString::fromUcs4(&c, 1);
        }
        lines << text;
    }
    const QString expected = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');

    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    {
        platform::InjectionJob job(*m_injector);
        m_injector->setTargetWindow(t.id());
        m_injector->expectCharacters(expected.toStdU32String());
        for (int i = 0; i < lines.size(); ++i) {
            m_injector->expectCharacters(lines.mid(i + 1).join(QString()).toStdU32String());
            QVERIFY(m_injector->typeActions(actionsFor(lines[i] + QLatin1Char('\n'))));
        }
    }
    checkKeyboardLeftAlone();
    const QString got = t.waitForText(expected, 60000);
    if (got != expected) {
        int at = 0;
        while (at < got.size() && at < expected.size() && got[at] == expected[at])
            ++at;
        qInfo("first difference at %d of %lld: got \"%s\", sent \"%s\"", at, qlonglong(expected.size()),
              qPrintable(got.mid(at, 12)), qPrintable(expected.mid(at, 12)));
    }
    QCOMPARE(got, expected);
}

// Text long enough to be typed for a while, and where it goes wrong when the call does not
// stop as asked.
static QString SteadyLine()
{
    QString line;
    while (line.size() < 20000)
        line += QStringLiteral("steady typing %1, ").arg(line.size());
    return line;
}

// Runs `command` (a shell's) once the target has received `bytes` more than it has now.
static void RunWhenArrived(QProcess &process, const QString &out, qsizetype bytes, const QString &command)
{
    process.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("while [ $(stat -c %s '%1') -lt %2 ]; do :; done; %3")
                                             .arg(out)
                                             .arg(bytes)
                                             .arg(command)});
}

// The user presses Ctrl in the middle of a long line: the rest must not be typed as
// shortcuts. The call stops at its next look at the keyboard (at least every 64 events).
void TestX11Backend::modifierPressedMidCallStopsIt()
{
    RecordingTarget &t = *m_xlib;
    const QString before = t.text();
    const QString line = SteadyLine();
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    QProcess presser;
    RunWhenArrived(presser, t.outPath(), before.toUtf8().size() + 300,
                   QStringLiteral("xdotool keydown ctrl"));
    QVERIFY(presser.waitForStarted());
    bool typed = true;
    {
        platform::InjectionJob job(*m_injector);
        m_injector->setTargetWindow(t.id());
        typed = m_injector->typeActions(actionsFor(line)).ok();
    }
    QVERIFY(presser.waitForFinished(10000));
    m_probe->setKeyDown("Control_L", false);
    checkKeyboardLeftAlone();
    QTest::qWait(300);
    const QString got = t.text().mid(before.size());
    // Ctrl and a letter arrive as a control character, Ctrl and 8 as DEL; from the first
    // on, keys went out with Ctrl down.
    qsizetype clean = 0;
    while (clean < got.size() && got[clean].unicode() >= 0x20 && got[clean].unicode() != 0x7f)
        ++clean;
    qInfo("the target got %lld characters, the last %lld of them with Ctrl held", qlonglong(got.size()),
          qlonglong(got.size() - clean));
    QVERIFY2(!typed, "the call went on with the modifier held");
    // The presser polls the target's file: on a busy machine Ctrl comes later.
    QVERIFY(got.size() >= 300 && got.size() < line.size());
    QVERIFY(line.startsWith(got.left(clean)));
    // Fewer than the 64 events between two looks at the keyboard.
    QVERIFY2(got.size() - clean <= 32, qPrintable(got.mid(clean)));
}

void TestX11Backend::aWaitOfOursCanBeEnded_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("the program asks to stop") << QStringLiteral("stop");
    QTest::newRow("the user presses a modifier meanwhile") << QStringLiteral("modifier");
    QTest::newRow("the keyboard is put back at once") << QStringLiteral("restore");
}

// A line with more distinct characters than the keyboard has places: the call waits for
// the target before it rebinds them, and the program gets its turn meanwhile (the wait
// hook). What it does there ends the call, with the characters before the wait typed
// exactly and none after it.
void TestX11Backend::aWaitOfOursCanBeEnded()
{
    QFETCH(QString, what);
    RecordingTarget &t = *m_xlib;
    const QString before = t.text();
    QString line;
    for (char32_t c = 0x5000; c < 0x5000 + 1200; ++c)
        line += QString::fromUcs4(&c, 1);
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));

    int calls = 0;
    bool backAtOnce = false;
    m_injector->setWaitHook([&] {
        // Acts in the first wait after some of the line has arrived (one may come before
        // it, for the change at the end of the test before).
        if (calls > 0 || t.text().size() == before.size())
            return calls == 0 || what != QLatin1String("stop");
        ++calls;
        if (what == QLatin1String("modifier")) {
            m_probe->setKeyDown("Control_L", true);
        } else if (what == QLatin1String("restore")) {
            m_injector->restoreKeyboardNow();
            backAtOnce = m_probe->keyboardMappingDump() == m_mapping && m_probe->lockedGroup() == 0 &&
                         m_probe->lockedModifiers() == 0 && m_probe->keysDown().empty();
        }
        return what != QLatin1String("stop");
    });
    const auto noHook = qScopeGuard([&] {
        m_injector->setWaitHook({});
        m_probe->setKeyDown("Control_L", false);
    });
    bool typed = true;
    {
        platform::InjectionJob job(*m_injector);
        m_injector->setTargetWindow(t.id());
        typed = m_injector->typeActions(actionsFor(line)).ok();
        QVERIFY2(calls > 0, "the wait hook was never called");
    }
    m_probe->setKeyDown("Control_L", false);
    QVERIFY2(!typed, "the call went on");
    if (what == QLatin1String("restore"))
        QVERIFY2(backAtOnce, "the keyboard was not put back at once");
    checkKeyboardLeftAlone();
    QTest::qWait(300);
    const QString got = t.text().mid(before.size());
    qInfo("%lld of %lld characters typed before the wait", qlonglong(got.size()), qlonglong(line.size()));
    QVERIFY(!got.isEmpty() && got.size() < line.size());
    QVERIFY(line.startsWith(got));
}

// Another program loads a keymap in the middle of a long line (a desktop that switches
// layouts that way): keys typed for the old one would come out as other characters (y and
// z trade places on a German layout). The call stops at its next look at the keyboard.
void TestX11Backend::keymapLoadedMidCallStopsIt()
{
    const QString saved = QDir::current().absoluteFilePath(QStringLiteral("keymap-before-midcall.xkb"));
    const QString display = qEnvironmentVariable("DISPLAY");
    QCOMPARE(QProcess::execute(QStringLiteral("xkbcomp"), {QStringLiteral("-xkb"), display, saved}), 0);
    const auto restore = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("xkbcomp"), {saved, display});
        m_mapping = m_probe->keyboardMappingDump();
    });

    RecordingTarget &t = *m_xlib;
    const QString before = t.text();
    QString line;
    while (line.size() < 20000)
        line += QStringLiteral("yz zy ");
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    QProcess loader;
    RunWhenArrived(loader, t.outPath(), before.toUtf8().size() + 300, QStringLiteral("setxkbmap -layout de"));
    QVERIFY(loader.waitForStarted());
    bool typed = true;
    {
        platform::InjectionJob job(*m_injector);
        m_injector->setTargetWindow(t.id());
        typed = m_injector->typeActions(actionsFor(line)).ok();
    }
    QVERIFY(loader.waitForFinished(10000));
    QCOMPARE(m_probe->keysDown(), std::vector<int>{});
    QTest::qWait(300);
    const QString got = t.text().mid(before.size());
    // Where the load came among the keys, as the target's events have it: a target that
    // lags behind reads even keys from before it with the new keymap, which is not ours
    // to prevent.
    const qsizetype beforeBytes = before.toUtf8().size();
    qsizetype loadedAt = -1;
    QFile keymaps(t.outPath() + QStringLiteral(".keymaps"));
    QVERIFY(keymaps.open(QIODevice::ReadOnly));
    for (const QByteArray &entry : keymaps.readAll().split('\n'))
        if (!entry.isEmpty() && entry.toLongLong() >= beforeBytes + 300) {
            loadedAt = qsizetype(entry.toLongLong()) - beforeBytes;
            break;
        }
    QVERIFY2(loadedAt >= 0, "the target heard of no keymap change");
    qInfo("the target got %lld characters, the last %lld of them after the load", qlonglong(got.size()),
          qlonglong(got.size() - loadedAt));
    QVERIFY2(!typed, "the call went on with the old keymap");
    QVERIFY(got.size() >= 300 && got.size() < line.size());
    // Fewer than the 64 events between two looks at the keyboard.
    QVERIFY2(got.size() - loadedAt <= 32, qPrintable(got.mid(loadedAt)));
}

// A desktop that switches layouts by loading a whole new keymap does so between two lines
// of a file: the places bound for the first line are gone, and the characters the pool
// still thinks bound would come out as the new layout's letters. The second line is not
// typed, and the new keymap stays as it was loaded.
void TestX11Backend::keymapLoadedMidJobTypesNothingWrong()
{
    const QString saved = QDir::current().absoluteFilePath(QStringLiteral("keymap-before-reload.xkb"));
    const QString display = qEnvironmentVariable("DISPLAY");
    QCOMPARE(QProcess::execute(QStringLiteral("xkbcomp"), {QStringLiteral("-xkb"), display, saved}), 0);
    const auto restore = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("xkbcomp"), {saved, display});
        m_mapping = m_probe->keyboardMappingDump();
    });

    RecordingTarget &t = *m_xlib;
    // More than the spare keys hold, so the letter keys' further groups carry some.
    QString line;
    for (char32_t c = 0x4e00; c < 0x4e00 + 400; ++c)
        line += QString::fromUcs4(&c, 1);
    line += QLatin1Char('\n');
    const QString expected = t.text() + line;
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    std::vector<unsigned long> loaded;
    {
        platform::InjectionJob job(*m_injector);
        QVERIFY(m_injector->typeActions(actionsFor(line)));
        QCOMPARE(
            QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("de")}),
            0);
        loaded = m_probe->keyboardMappingDump();
        QVERIFY(!m_injector->typeActions(actionsFor(line)));
    }
    QCOMPARE(m_probe->keysDown(), std::vector<int>{});
    QVERIFY2(m_probe->keyboardMappingDump() == loaded, "the keymap loaded mid-job was changed");
    QCOMPARE(t.waitForText(expected), expected);
    QTest::qWait(300);
    QCOMPARE(t.text(), expected);
}

// A user with two layouts switches between two lines of a file: the second line must be
// typed with the keys of the layout that is active then.
void TestX11Backend::layoutSwitchBetweenCallsKeepsCharactersRight()
{
    const QString saved = QDir::current().absoluteFilePath(QStringLiteral("keymap.xkb"));
    const QString display = qEnvironmentVariable("DISPLAY");
    QCOMPARE(QProcess::execute(QStringLiteral("xkbcomp"), {QStringLiteral("-xkb"), display, saved}), 0);
    QCOMPARE(
        QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us,ru")}),
        0);
    const auto restore = qScopeGuard([&] {
        m_probe->lockGroup(0);
        QProcess::execute(QStringLiteral("xkbcomp"), {saved, display});
        m_mapping = m_probe->keyboardMappingDump();
    });

    RecordingTarget &t = *m_xlib;
    // Ideographs enough to fill the spare keys' places in three groups, each group locked
    // for its keys only: the letters between them are the user's layout's.
    QString line = QStringLiteral("жук; hat ");
    for (char32_t c = 0x4e00; c < 0x4e00 + 200; ++c) {
        line += QString::fromUcs4(&c, 1);
        if (c % 40 == 0)
            line += QStringLiteral("ж");
    }
    line += QStringLiteral(" ж\n");
    const QString expected = t.text() + line + line + line;
    m_ws->raise(t.id());
    QVERIFY(m_ws->waitForFocus(t.id(), 2s));
    {
        platform::InjectionJob job(*m_injector);
        for (int group : {1, 0, 1}) {
            m_probe->lockGroup(group);
            QVERIFY(m_injector->typeActions(actionsFor(line)));
            QCOMPARE(m_probe->lockedGroup(), group);
            QCOMPARE(m_probe->lockedModifiers(), 0u);
        }
    }
    QCOMPARE(m_probe->keysDown(), std::vector<int>{});
    QCOMPARE(t.waitForText(expected), expected);
}

QTEST_GUILESS_MAIN(TestX11Backend)
#include "tst_x11backend.moc"
