// The program on a GNOME Shell without our extension (gnome.sh --without-extension): it
// says what is missing and the one command that adds it.

#include "appdriver.h"

#include <QProcess>
#include <QTest>

using namespace brindle::e2e;

class GnomeSetupE2E final : public QObject {
    Q_OBJECT

private slots:
    void missingExtensionIsNamedWithItsCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Forced, the start ends with the reason alone.
        QTest::newRow("forced") << QStringList{"--backend=gnome"};
        // Chosen for this desktop, it falls back to X11 programs, which this shell (no
        // XWayland) cannot offer either: the reason, then the fallback's own failure.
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
        QVERIFY2(said.contains(QStringLiteral("gnome-extensions enable brindledeck@brindledeck.org")),
                 qPrintable(said));
        QCOMPARE(said.count(QLatin1Char('\n')), 1);
    }
};

QTEST_MAIN(GnomeSetupE2E)
#include "tst_e2e_gnomesetup.moc"
