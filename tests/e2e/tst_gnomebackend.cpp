// The GNOME backend against a real GNOME Shell: a headless one (see gnome.sh) with our
// extension, typing into a GTK text view and foot (which take input-method text) and the
// Qt recording window (which, on Qt 6.4, takes key events only: what its layout lacks is
// pasted); all native Wayland clients.

#include "gnomeprobe.h"
#include "platform/gnome/gnomekeystrokeinjector.h"
#include "platform/gnome/gnomeshell.h"
#include "platform/gnome/gnomewindowsystem.h"
#include "platform/keystrokeinjector.h"
#include "textactions.h"

#include <QtTest>

#include <future>
#include <memory>

using namespace brindle;
using brindle::e2e::actionsFor;
using platform::KeyAction;
using platform::KeyActions;
using platform::WindowId;
using namespace std::chrono_literals;
namespace gnome = brindle::e2e::gnome;

namespace {

const std::string OwnAppId = "org.brindledeck.BrindleDeck";

// A recording window started, with the backend's handle of it.
struct Target final {
    Target(gnome::RecordingTarget::Kind kind, const QString &title) : recorder(kind, title) {}
    bool start(platform::WindowSystem &ws)
    {
        if (!recorder.start())
            return false;
        id = ws.findWindowByTitle(recorder.title().toStdString());
        return id == recorder.viewId();
    }
    QString text() const { return recorder.text(); }
    QString waitForText(const QString &expected) { return recorder.waitForText(expected); }
    const QString &title() const { return recorder.title(); }

    gnome::RecordingTarget recorder;
    WindowId id = 0;
};

QString printableAscii()
{
    QString ascii;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        ascii += QChar(c);
    return ascii;
}

std::vector<std::string> titlesOf(platform::WindowSystem &ws)
{
    std::vector<std::string> titles;
    for (const platform::WindowInfo &w : ws.openWindows())
        titles.push_back(w.title);
    return titles;
}

} // namespace

class TestGnomeBackend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void typesExactly_data();
    void typesExactly();
    void keepsKeysAndTextInOrderWhileTheTargetIsHeldUp_data();
    void keepsKeysAndTextInOrderWhileTheTargetIsHeldUp();
    void typesOnAfterTheFocusCameBack_data();
    void typesOnAfterTheFocusCameBack();
    void typesTheLayoutsOwnCharacters();
    void keepsTheUsersClipboard();
    void findsWholeTitlesOnly();
    void neverFindsOwnWindows();
    void namesApplicationsAndTheWindowFocusedLast();
    void bringsBackMinimizedWindow_data();
    void bringsBackMinimizedWindow();
    void typesNothingWhenTargetLosesFocus();
    void typesNothingWhileTheOverviewIsOpen();
    void noticesClosedWindow();
    void answersOnlyTheProgramItServes();

private:
    // Switches the shell to one keyboard layout, and waits until it has.
    bool useLayout(const QString &layout)
    {
        if (!gnome::SetSetting(QStringLiteral("org.gnome.desktop.input-sources"), QStringLiteral("sources"),
                               QStringLiteral("[('xkb', '%1')]").arg(layout)))
            return false;
        return gnome::WaitFor([&] {
            const auto keymap = m_shell->keymap();
            const QString now = keymap ? QString::fromStdString(keymap->layouts) : QString();
            return now == layout || now.startsWith(layout + QLatin1Char(','));
        });
    }
    bool activate(WindowId window)
    {
        m_windows->raise(window);
        return m_windows->waitForFocus(window, 2000ms).ok();
    }

    std::unique_ptr<platform::GnomeShell> m_shell;
    std::unique_ptr<platform::GnomeWindowSystem> m_windows;
    std::unique_ptr<platform::GnomeKeystrokeInjector> m_injector;
};

void TestGnomeBackend::initTestCase()
{
    platform::GnomeShell::Status status = platform::GnomeShell::Status::NoSessionBus;
    m_shell = platform::GnomeShell::open(status);
    QVERIFY2(m_shell, "no session bus: run this under tests/e2e/gnome.sh");
    QCOMPARE(status, platform::GnomeShell::Status::Ready);
    m_windows = std::make_unique<platform::GnomeWindowSystem>(*m_shell, OwnAppId);
    m_injector = std::make_unique<platform::GnomeKeystrokeInjector>(*m_shell);
}

void TestGnomeBackend::typesExactly_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const QString world = QStringLiteral("é € ж 日本 ß ñ Ω ✓ Ünïcödé ЖЁЛТЫЙ 😀 ĳ ﬁ");
    const int gtk = gnome::RecordingTarget::Gtk, foot = gnome::RecordingTarget::Foot,
              qt = gnome::RecordingTarget::Qt;
    QTest::newRow("gtk: printable ASCII") << gtk << printableAscii();
    QTest::newRow("gtk: characters no layout has") << gtk << world;
    // Each Tab is a key between texts: the text after it must not overtake it.
    QTest::newRow("gtk: keys between texts") << gtk << QStringLiteral("a\tb €x\tÿ\n日本\nx\ty\tz\n€\t€\n");
    // foot tells nothing of its text, and shows a preedit only by drawing it.
    QTest::newRow("foot: keys between texts") << foot << QStringLiteral("a\tb €x\tÿ\n日本\nx\ty\tz\n€\t€\n");
    QTest::newRow("qt: printable ASCII") << qt << printableAscii();
    QTest::newRow("qt: characters no layout has") << qt << world;
    QTest::newRow("qt: keys between pasted texts") << qt << QStringLiteral("a\tб €x\tÿ\n日本\nx\tж\t€\n");
    QTest::newRow("qt: tab and lines") << qt << QStringLiteral("a\tb\nc");
}

void TestGnomeBackend::typesExactly()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    Target target(gnome::RecordingTarget::Kind(kind), QStringLiteral("GNOME Typing Target"));
    QVERIFY(target.start(*m_windows));
    QVERIFY(activate(target.id));
    QVERIFY(m_injector->typeActions(actionsFor(text + QLatin1Char('\n'))));
    QCOMPARE(target.waitForText(text + QLatin1Char('\n')), text + QLatin1Char('\n'));
}

// The target reads nothing for a while in the middle of a call, as a program held up by a
// busy machine does: the keys between texts still come before the text after them, and a
// call that cannot see the target take its keys in time stops instead of typing on.
void TestGnomeBackend::keepsKeysAndTextInOrderWhileTheTargetIsHeldUp_data()
{
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<bool>("typed");
    QTest::newRow("reads again in time") << 1000 << true;
    QTest::newRow("reads again too late") << 4500 << false;
}

void TestGnomeBackend::keepsKeysAndTextInOrderWhileTheTargetIsHeldUp()
{
    QFETCH(int, heldMs);
    QFETCH(bool, typed);
    Target target(gnome::RecordingTarget::Gtk, QStringLiteral("Held Up Target"));
    QVERIFY(target.start(*m_windows));
    QVERIFY(activate(target.id));
    const QString text = QStringLiteral("\tb €x\tÿ\n日本\nx\ty\n");
    target.recorder.suspend();
    auto typing =
        std::async(std::launch::async, [&] { return m_injector->typeActions(actionsFor(text)).ok(); });
    QTest::qWait(heldMs);
    target.recorder.resume();
    QCOMPARE(typing.get(), typed);
    const QString arrived = target.waitForText(text);
    if (typed)
        QCOMPARE(arrived, text);
    else
        QVERIFY2(arrived.size() < text.size() && text.startsWith(arrived), qPrintable(arrived));
}

// Each macro activates its target anew, after the bar had the focus: the text field takes
// text again only once it has the focus back. The focus moves on as soon as a line is
// typed: its last key has reached the target by then, also where an input method looks at
// every key first and passes it on in its own time.
void TestGnomeBackend::typesOnAfterTheFocusCameBack_data()
{
    QTest::addColumn<int>("inputMethodMs");
    QTest::newRow("keys straight to the window") << 0;
    QTest::newRow("an input method that takes its time") << 150;
}

void TestGnomeBackend::typesOnAfterTheFocusCameBack()
{
    QFETCH(int, inputMethodMs);
    gnome::SlowInputMethod(inputMethodMs);
    struct Back {
        ~Back() { gnome::SlowInputMethod(0); }
    } back;
    Target target(gnome::RecordingTarget::Gtk, QStringLiteral("Focus Again Target"));
    QVERIFY(target.start(*m_windows));
    Target other(gnome::RecordingTarget::Qt, QStringLiteral("Focus Thief"));
    QVERIFY(other.start(*m_windows));
    QList<std::pair<KeyActions, QString>> lines;
    for (const QString &line : {QStringLiteral("a+b"), QStringLiteral("é € ж 日本 ß ñ Ω ✓"),
                                QStringLiteral("\tz"), QStringLiteral("1"), QStringLiteral("€ 2")})
        lines.push_back({actionsFor(line + QLatin1Char('\n')), line + QLatin1Char('\n')});
    // A character with a modifier is a key event, Shift held around it.
    KeyActions shifted = actionsFor(QStringLiteral("x "));
    shifted.push_back(KeyAction::ofCharacter(U'y', platform::ShiftModifier));
    shifted.push_back(KeyAction::ofKey(platform::NamedKey::Enter));
    lines.insert(2, {shifted, QStringLiteral("x Y\n")});
    QString expected;
    for (const auto &[actions, text] : lines) {
        QVERIFY(activate(other.id));
        QVERIFY(activate(target.id));
        QVERIFY(m_injector->typeActions(actions));
        expected += text;
    }
    QVERIFY(activate(other.id));
    QCOMPARE(other.text(), QString());
    QCOMPARE(target.waitForText(expected), expected);
}

// Into a window that takes key events only, a character is typed with the user's
// layout, AltGr included, whichever layout that is.
void TestGnomeBackend::typesTheLayoutsOwnCharacters()
{
    QVERIFY(useLayout(QStringLiteral("de")));
    struct Back {
        TestGnomeBackend &test;
        ~Back() { test.useLayout(QStringLiteral("us")); }
    } back{*this};
    Target target(gnome::RecordingTarget::Qt, QStringLiteral("Layout Target"));
    QVERIFY(target.start(*m_windows));
    QVERIFY(activate(target.id));
    const QString text = QStringLiteral("äöü ÄÖÜ ß € @ ~ zy ZY {[]} µ");
    QVERIFY(m_injector->typeActions(actionsFor(text)));
    QCOMPARE(target.waitForText(text), text);
}

// Characters pasted into a window that takes key events only leave the user's clipboard
// text as it was; a clipboard holding more than text (an image) is left alone, and the
// text that would have been pasted (the whole run, its plain letters too) is not typed.
void TestGnomeBackend::keepsTheUsersClipboard()
{
    Target target(gnome::RecordingTarget::QtPasting, QStringLiteral("Paste Target"));
    QVERIFY(target.start(*m_windows));
    QVERIFY(activate(target.id));
    gnome::SetClipboard(QStringLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("the user's own"));
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("ab日本c"))));
    QCOMPARE(target.waitForText(QStringLiteral("ab日本c")), QStringLiteral("ab日本c"));
    QCOMPARE(gnome::Clipboard().text, QStringLiteral("the user's own"));

    const QByteArray image = QByteArrayLiteral("\x89PNG\r\n\x1a\n not really");
    gnome::SetClipboard(QStringLiteral("image/png"), image);
    QVERIFY(!m_injector->typeActions(actionsFor(QStringLiteral("de日f"))));
    QTest::qWait(500);
    QCOMPARE(target.text(), QStringLiteral("ab日本c"));
    QCOMPARE(gnome::Clipboard().types, QStringList{QStringLiteral("image/png")});
}

void TestGnomeBackend::findsWholeTitlesOnly()
{
    Target target(gnome::RecordingTarget::Qt, QStringLiteral("PowWow [Personal Communicator]"));
    QVERIFY(target.start(*m_windows));
    QCOMPARE(m_windows->findWindowByTitle("PowWow [Personal Communicator]"), target.id);
    QCOMPARE(m_windows->findWindowByTitle("PowWow"), WindowId(0));
    QCOMPARE(m_windows->findWindowByTitle("PowWow [Personal Communicator] "), WindowId(0));
    QCOMPARE(m_windows->findWindowByTitle(""), WindowId(0));
    const std::vector<std::string> titles = titlesOf(*m_windows);
    QVERIFY(std::find(titles.begin(), titles.end(), "PowWow [Personal Communicator]") != titles.end());
}

// Our windows are known by their app id (and by our process); here zenity stands in for us.
void TestGnomeBackend::neverFindsOwnWindows()
{
    Target target(gnome::RecordingTarget::Gtk, QStringLiteral("Own Window"));
    QVERIFY(target.start(*m_windows));
    platform::GnomeWindowSystem asZenity(*m_shell, "zenity");
    QCOMPARE(asZenity.findWindowByTitle("Own Window"), WindowId(0));
    const std::vector<std::string> titles = titlesOf(asZenity);
    QVERIFY(std::find(titles.begin(), titles.end(), "Own Window") == titles.end());
}

// Each window names its program by its app id. Of several, the one focused last ranks
// first, also when it was focused without being raised (the top-most is then another).
void TestGnomeBackend::namesApplicationsAndTheWindowFocusedLast()
{
    Target older(gnome::RecordingTarget::Gtk, QStringLiteral("Ranked Older"));
    QVERIFY(older.start(*m_windows));
    Target newer(gnome::RecordingTarget::Qt, QStringLiteral("Ranked Newer"));
    QVERIFY(newer.start(*m_windows));
    for (const platform::WindowInfo &w : m_windows->openWindows())
        if (w.id == older.id)
            QCOMPARE(w.appIds, std::vector<std::string>{"zenity"});

    const auto focusedLast = [&] {
        return platform::mostRecentlyFocused(m_windows->openWindows(), [&](const platform::WindowInfo &w) {
            return w.id == older.id || w.id == newer.id;
        });
    };
    for (const Target *t : {&older, &newer, &older}) {
        gnome::Focus(t->id);
        QVERIFY(m_windows->waitForFocus(t->id, 2000ms));
        QTRY_COMPARE(focusedLast(), t->id);
    }
}

void TestGnomeBackend::bringsBackMinimizedWindow_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("plain") << false;
    QTest::newRow("maximised") << true;
}

// Back on the first call, as it was before it was minimised.
void TestGnomeBackend::bringsBackMinimizedWindow()
{
    QFETCH(bool, maximized);
    // Not the GTK dialog: zenity 4's cannot be minimised.
    Target target(gnome::RecordingTarget::Qt, QStringLiteral("Hidden Target"));
    QVERIFY(target.start(*m_windows));
    Target other(gnome::RecordingTarget::Foot, QStringLiteral("Other Window"));
    QVERIFY(other.start(*m_windows));
    if (maximized) {
        gnome::Maximize(target.id);
        QVERIFY(gnome::WaitFor([&] { return m_windows->isMaximized(target.id); }));
    }
    gnome::Minimize(target.id);
    QVERIFY(gnome::WaitFor([&] { return m_windows->isMinimized(target.id); }));
    QVERIFY(!m_windows->waitForFocus(target.id, 300ms));
    QCOMPARE(m_windows->isMaximized(target.id), maximized);
    QVERIFY(m_windows->restore(target.id, maximized).ok());
    QVERIFY(m_windows->waitForFocus(target.id, 2000ms));
    QVERIFY(!m_windows->isMinimized(target.id));
    QCOMPARE(m_windows->isMaximized(target.id), maximized);
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("back\n"))));
    QCOMPARE(target.waitForText(QStringLiteral("back\n")), QStringLiteral("back\n"));
    QCOMPARE(other.text(), QString());
}

// Keys meant for one window never go to another that has the focus, even one with the
// same title.
void TestGnomeBackend::typesNothingWhenTargetLosesFocus()
{
    Target target(gnome::RecordingTarget::Gtk, QStringLiteral("Same Title"));
    QVERIFY(target.start(*m_windows));
    Target twin(gnome::RecordingTarget::Qt, QStringLiteral("Same Title"));
    QVERIFY(twin.start(*m_windows));
    QVERIFY(m_windows->waitForFocus(twin.id, 2000ms));

    platform::InjectionJob job(*m_injector);
    m_injector->setTargetWindow(target.id);
    QVERIFY(!m_injector->typeActions(actionsFor(QStringLiteral("wrong window\n"))));
    QTest::qWait(300);
    QCOMPARE(twin.text(), QString());

    // Once it has the focus again, typing goes on.
    QVERIFY(activate(target.id));
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("right window\n"))));
    QCOMPARE(target.waitForText(QStringLiteral("right window\n")), QStringLiteral("right window\n"));
    QCOMPARE(twin.text(), QString());
}

// The overview keeps the window's focus but takes the keys (its search field).
void TestGnomeBackend::typesNothingWhileTheOverviewIsOpen()
{
    Target target(gnome::RecordingTarget::Qt, QStringLiteral("Under The Overview"));
    QVERIFY(target.start(*m_windows));
    gnome::ShowOverview();
    QCOMPARE(m_windows->waitForFocus(target.id, 500ms).cause(), platform::Cause::KeyboardGrabbed);
    platform::InjectionJob job(*m_injector);
    m_injector->setTargetWindow(target.id);
    QVERIFY(!m_injector->typeActions(actionsFor(QStringLiteral("search me"))));
    gnome::HideOverview();
    QVERIFY(activate(target.id));
    QCOMPARE(target.text(), QString());
}

void TestGnomeBackend::noticesClosedWindow()
{
    auto target = std::make_unique<Target>(gnome::RecordingTarget::Qt, QStringLiteral("Closing Window"));
    QVERIFY(target->start(*m_windows));
    const WindowId id = target->id;
    target->recorder.stop();
    QVERIFY(gnome::WaitFor([&] { return m_windows->findWindowByTitle("Closing Window") == 0; }, 5000));
    QCOMPARE(m_windows->waitForFocus(id, 200ms).cause(), platform::Cause::WindowGone);
    platform::InjectionJob job(*m_injector);
    m_injector->setTargetWindow(id);
    QVERIFY(!m_injector->typeActions(actionsFor(QStringLiteral("nowhere"))));
}

// The extension serves the programs it was set up for (gnome.sh: this test) and no other
// program of the session: another D-Bus client may ask its version, nothing more; it can
// neither list, raise nor type into windows. This program still types.
void TestGnomeBackend::answersOnlyTheProgramItServes()
{
    Target target(gnome::RecordingTarget::Qt, QStringLiteral("Guarded Target"));
    QVERIFY(target.start(*m_windows));
    QVERIFY(activate(target.id));
    const QString window = QStringLiteral("uint64 %1").arg(target.id);
    const auto call = [](const QStringList &methodAndArguments) {
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"),
                    QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"),
                                QStringLiteral("org.gnome.Shell"), QStringLiteral("-o"),
                                QStringLiteral("/org/brindledeck/Shell"), QStringLiteral("-m")} +
                        methodAndArguments);
        gdbus.waitForFinished(10000);
        return gdbus.exitCode() == 0 ? QString::fromUtf8(gdbus.readAllStandardOutput())
                                     : QString::fromUtf8(gdbus.readAllStandardError());
    };
    QVERIFY(call({QStringLiteral("org.brindledeck.Shell.Version")}).startsWith(QStringLiteral("(uint32 ")));
    const QList<QStringList> refused = {
        // 'a' pressed and let go: the Qt window would show it.
        {QStringLiteral("org.brindledeck.Shell.Type"), window,
         QStringLiteral("[(byte 0, uint32 38, true, ''), (byte 0, uint32 38, false, '')]")},
        {QStringLiteral("org.brindledeck.Shell.ListWindows")},
        {QStringLiteral("org.brindledeck.Shell.Focus")},
        {QStringLiteral("org.brindledeck.Shell.Activate"), window, QStringLiteral("false")},
        {QStringLiteral("org.brindledeck.Shell.SetKeepAbove"), QStringLiteral("true")},
        {QStringLiteral("org.brindledeck.Shell.Keymap")},
    };
    for (const QStringList &methodAndArguments : refused) {
        const QString answer = call(methodAndArguments);
        QVERIFY2(answer.contains(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")),
                 qPrintable(methodAndArguments.first() + QStringLiteral(": ") + answer));
    }
    QTest::qWait(500);
    QCOMPARE(target.text(), QString());
    QVERIFY(m_injector->typeActions(actionsFor(QStringLiteral("ours\n"))));
    QCOMPARE(target.waitForText(QStringLiteral("ours\n")), QStringLiteral("ours\n"));
}

QTEST_GUILESS_MAIN(TestGnomeBackend)
#include "tst_gnomebackend.moc"
