// The program on a GNOME Shell without our extension (gnome.sh --without-extension
// --xwayland): it says what is missing and the one command that adds it, and still types
// into X11 programs through the shell's Xwayland.

#include "appdriver.h"
#include "gnomeprobe.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace brindle::e2e;
namespace gnome = brindle::e2e::gnome;

class GnomeSetupE2E final : public QObject {
    Q_OBJECT

private slots:
    void missingExtensionIsNamedWithItsCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Forced, the start ends with the reason alone.
        QTest::newRow("forced") << QStringList{"--backend=gnome"};
        // Chosen for this desktop, it falls back to X11 programs, which a shell without
        // Xwayland cannot offer either: the reason, then the fallback's own failure.
        QTest::newRow("automatic") << QStringList();
    }
    void missingExtensionIsNamedWithItsCommand()
    {
        QFETCH(QStringList, arguments);
        Profile profile;
        QProcess app;
        QProcessEnvironment env = profile.environment();
        env.remove(QStringLiteral("DISPLAY"));
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(profile.workDir());
        app.start(QStringLiteral(BRINDLE_APP), arguments);
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(app.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Set it up once with: brindledeck-setup-gnome")),
                 qPrintable(said));
        QCOMPARE(said.count(QLatin1Char('\n')), 1);
    }

    // Chosen for this desktop, with the shell's Xwayland there: the reason once, and the
    // macros typed exactly into an X11 chat program by the X11 backend.
    void typesIntoX11ProgramsThroughXwayland()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run this under gnome.sh --xwayland");
        QTemporaryDir files;
        const ExactMacros exact = MakeExactMacros(files, QString::fromUtf8("é € ж 日本 ß ñ Ω ✓"));
        const QString chatTitle = QStringLiteral("X11 Chat");
        gnome::RecordingTarget chat(gnome::RecordingTarget::QtX11, chatTitle);
        QVERIFY(chat.start());
        Profile profile;
        profile.setUp(chatTitle, exact.macros);
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());
        // The reason, in a box over the bar that the user closes.
        const WindowId box = app.waitForWindow(QStringLiteral("dialog"));
        QVERIFY(box);
        CloseWindow(box);
        QVERIFY(WaitFor([&] { return FindWindows(QStringLiteral("^Brindle Deck$"), app.pid()).size() == 1; }));
        QString typed;
        for (int k = 0; k < exact.macros.size(); ++k) {
            ClickMacroButton(bar, k, int(exact.macros.size()));
            typed += exact.expected[k];
            QCOMPARE(chat.waitForText(typed), typed);
        }
        const QString said = QString::fromLocal8Bit(app.output());
        QVERIFY2(said.contains(QStringLiteral("brindledeck-setup-gnome")) &&
                     said.contains(QStringLiteral("only into X11 programs")),
                 qPrintable(said));
    }
};

QTEST_MAIN(GnomeSetupE2E)
#include "tst_e2e_gnomesetup.moc"
