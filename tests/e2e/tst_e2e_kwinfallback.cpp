// The program on KDE Plasma without its desktop entry (kwin.sh run --xwayland, no entry
// for the program), so KWin grants it neither window list nor fake input: it says what is
// missing and how to add it, and still types into X11 programs through KWin's Xwayland.
// Only the test itself is granted KWin's protocols, for its clicks.

#include "appdriver.h"
#include "kwinprobe.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace brindle::e2e;
namespace kwin = brindle::e2e::kwin;

namespace {

// The Qt recording window as an X11 client of Xwayland, as an X11 chat program runs on
// Plasma.
class X11Chat final {
public:
    X11Chat(kwin::Probe &probe, const QString &title) : m_probe(probe), m_title(title) {}
    ~X11Chat()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool start()
    {
        m_out = QDir::current().absoluteFilePath(QStringLiteral("x11chat.txt"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(BRINDLE_QT_TARGET),
                        {QStringLiteral("--title"), m_title, QStringLiteral("--out"), m_out});
        return m_process.waitForStarted(5000) &&
               WaitFor(
                   [&] {
                       for (const kwin::Seen &w : m_probe.windows())
                           if (w.title == m_title && w.active)
                               return QFile::exists(m_out + QStringLiteral(".ready"));
                       return false;
                   },
                   15000);
    }
    QString text() const
    {
        QFile file(m_out);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString waitForText(const QString &expected) const
    {
        QString now;
        WaitFor([&] { return (now = text()) == expected; }, 20000);
        return now;
    }

private:
    kwin::Probe &m_probe;
    QString m_title, m_out;
    QProcess m_process;
};

} // namespace

class KWinFallbackE2E final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_probe.ready(), "KWin did not grant the test its protocols");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run this under kwin.sh run --xwayland");
    }

    // Chosen at start: what KWin wants, once, and the macros typed exactly into an X11
    // chat program by the X11 backend.
    void saysWhatIsMissingAndTypesIntoX11Programs()
    {
        const QList<QPair<QString, QString>> macros = {
            {"Specials", "a+b^c%d~e(f)g[h]i{j}k"},
            {"Shifted", "Shift: ABC !@#$&*_ \"quoted\" <> ? | :;"},
        };
        const QStringList expected = {"a+b\nc%d~e(f)g[h]i{j}k\n",
                                      "Shift: ABC !@#$&*_ \"quoted\" <> ? | :;\n"};
        const QString chatTitle = QStringLiteral("X11 Chat");
        X11Chat chat(m_probe, chatTitle);
        QVERIFY(chat.start());
        Profile profile;
        profile.setUp(chatTitle, macros);
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());
        const QByteArray grant =
            "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management";
        // What it says reaches us through the event loop.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QByteArray said = app.output();
                         return said.contains(grant) && said.contains("~/.local/share/applications") &&
                                said.contains("Until then Brindle Deck types only into X11 programs");
                     },
                     10000),
                 app.output().constData());
        // The reason, in a box over the bar that the user closes.
        const WindowId box = app.waitForWindow(QStringLiteral("dialog"));
        QVERIFY(box);
        PressKeys(box, QStringLiteral("Escape"));
        QVERIFY(
            WaitFor([&] { return FindWindows(QStringLiteral("^Brindle Deck$"), app.pid()).size() == 1; }));
        // Xwayland's root window is KWin's screen at scale 1: once placed, the bar is where
        // KWin has it.
        QVERIFY2(WaitFor([&] {
                     const Rect frame = Geometry(bar);
                     for (const kwin::Seen &w : m_probe.windows())
                         if (w.title == QStringLiteral("Brindle Deck") && w.x == frame.x && w.y == frame.y &&
                             w.width == frame.width && w.height == frame.height)
                             return true;
                     return false;
                 }),
                 "the bar is elsewhere in KWin than on the X server");
        QString typed;
        for (int k = 0; k < macros.size(); ++k) {
            // Clicked through KWin, as a user's click comes: KWin gives the bar the focus
            // before the bar hears of the click. A click made inside Xwayland reaches
            // KWin's window manager only after the bar's, which could then hand the bar
            // the focus while the keys are going out to the chat.
            const QPoint button = MacroButtonOnScreen(bar, k, int(macros.size()));
            m_probe.click(button.x(), button.y());
            typed += expected[k];
            QVERIFY2(chat.waitForText(typed) == typed,
                     qPrintable(chat.text() + QLatin1Char('|') + app.output()));
        }
        // Said once: no box again after the sends, and one line in all it printed.
        QCOMPARE(FindWindows(QStringLiteral("^Brindle Deck$"), app.pid()).size(), 1);
        app.kill();
        QCOMPARE(app.output().count(grant), 1);
    }

private:
    kwin::Probe m_probe;
};

QTEST_MAIN(KWinFallbackE2E)
#include "tst_e2e_kwinfallback.moc"
