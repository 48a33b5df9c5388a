// Where the single-instance lock and the keyboard's journal live: never where another
// user could have gone first.
#include "core/runtimefolder.h"
#include "core/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace brindle::core;

namespace {

// Sets an environment variable for the length of a scope (unset: a null value).
class Env final {
public:
    Env(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~Env()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

bool makeFolder(const QString &path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Gives `path` to the user nobody, as if that user had made it; only root can.
bool giveAway(const QString &path)
{
    return ::geteuid() == 0 && QProcess::execute(QStringLiteral("chown"),
                                                 {QStringLiteral("-R"), QStringLiteral("nobody"), path}) == 0;
}

} // namespace

class TestRuntimeFolder : public QObject {
    Q_OBJECT

private slots:
    // What XDG_RUNTIME_DIR holds, as set up under a scratch folder; whether it is used, or
    // else the folder of our own under the cache folder, with a warning.
    void takesOnlyAFolderNobodyElseCanHaveMade_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("used");
        QTest::newRow("private") << "private" << true;
        QTest::newRow("inside a sticky folder open to all") << "sticky" << true;
        QTest::newRow("through a link to a private one") << "link" << true;
        QTest::newRow("not set") << "unset" << false;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("relative") << "relative" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("others may write in it") << "open" << false;
        QTest::newRow("inside a folder others may write in") << "open parent" << false;
        QTest::newRow("another user's") << "other user" << false;
        QTest::newRow("a link to another user's") << "link to other user" << false;
    }
    void takesOnlyAFolderNobodyElseCanHaveMade()
    {
        QFETCH(QString, setup);
        QFETCH(bool, used);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString base = scratch.path();
        QString runtime = base + QStringLiteral("/run");
        if (setup == "private" || setup == "link" || setup == "other user" || setup == "link to other user") {
            QVERIFY(makeFolder(base + QStringLiteral("/run-real"), 0700));
            if (setup.startsWith(QLatin1String("link")))
                QVERIFY(QFile::link(base + QStringLiteral("/run-real"), runtime));
            else
                runtime = base + QStringLiteral("/run-real");
            if (setup.contains(QLatin1String("other user")) && !giveAway(base + QStringLiteral("/run-real")))
                QSKIP("only root can make a folder of another user");
        } else if (setup == "sticky") {
            QVERIFY(makeFolder(base + QStringLiteral("/shared"), 01777));
            runtime = base + QStringLiteral("/shared/run");
            QVERIFY(makeFolder(runtime, 0700));
        } else if (setup == "open") {
            QVERIFY(makeFolder(runtime, 0777));
        } else if (setup == "open parent") {
            QVERIFY(makeFolder(base + QStringLiteral("/shared"), 0777));
            runtime = base + QStringLiteral("/shared/run");
            QVERIFY(makeFolder(runtime, 0700));
        } else if (setup == "file") {
            QFile file(runtime);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (setup == "relative") {
            runtime = QStringLiteral("run");
        }
        const QString home = base + QStringLiteral("/home");
        QVERIFY(makeFolder(home, 0755));
        Env unsetCache("XDG_CACHE_HOME", QByteArray());
        Env setHome("HOME", QFile::encodeName(home));
        Env setRuntime("XDG_RUNTIME_DIR", setup == "unset" ? QByteArray() : QFile::encodeName(runtime));

        const RuntimeFolder folder = PrivateRuntimeFolder();
        if (used) {
            QCOMPARE(QFileInfo(folder.path).canonicalFilePath(), QFileInfo(runtime).canonicalFilePath());
            QCOMPARE(folder.warning, QString());
            return;
        }
        const QString own =
            home + QStringLiteral("/.cache/BrindleDeck/runtime-") + QSysInfo::machineHostName();
        QCOMPARE(folder.path, own);
        QVERIFY2(folder.warning.contains(QLatin1String("XDG_RUNTIME_DIR")), qPrintable(folder.warning));
        QVERIFY2(folder.warning.contains(own), qPrintable(folder.warning));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(own).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(st.st_uid, ::getuid());
    }

    // With no private folder anywhere there is no place for either: nothing is made where
    // another user could go first, and the warning says so.
    void noPrivateFolderAnywhere()
    {
        QTemporaryDir scratch;
        const QString home = scratch.path() + QStringLiteral("/home");
        QVERIFY(makeFolder(home + QStringLiteral("/.cache"), 0755));
        if (!giveAway(home + QStringLiteral("/.cache")))
            QSKIP("only root can make a folder of another user");
        Env unsetCache("XDG_CACHE_HOME", QByteArray());
        Env setHome("HOME", QFile::encodeName(home));
        Env unsetRuntime("XDG_RUNTIME_DIR", QByteArray());
        const RuntimeFolder folder = PrivateRuntimeFolder();
        QCOMPARE(folder.path, QString());
        QVERIFY2(folder.warning.contains(QLatin1String("another user")), qPrintable(folder.warning));
        QVERIFY(SingleInstance(SingleInstance::defaultLockPath()).isFirst());
    }

    // Without XDG_RUNTIME_DIR the lock used to go to the temporary folder, where another
    // user's lock file named so (with a live process's number in it) made the program say
    // it was already running.
    void anotherUsersLockInTheTemporaryFolderDoesNotStopTheStart()
    {
        QTemporaryDir scratch;
        const QString tmp = scratch.path() + QStringLiteral("/tmp");
        const QString home = scratch.path() + QStringLiteral("/home");
        QVERIFY(makeFolder(tmp, 01777));
        QVERIFY(makeFolder(home, 0755));
        // What Qt would have taken for the runtime folder, made first by that user too.
        QVERIFY(makeFolder(
            tmp + QStringLiteral("/runtime-") + qEnvironmentVariable("USER", QStringLiteral("root")), 0700));
        // A lock of a process that lives, as QLockFile writes one.
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted());
        {
            QFile lock(tmp + QStringLiteral("/BrindleDeck.lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(sleeper.processId()) + "\nsleep\n" +
                       QSysInfo::machineHostName().toUtf8() + "\n");
        }
        if (!giveAway(tmp + QStringLiteral("/BrindleDeck.lock")) ||
            !giveAway(tmp + QStringLiteral("/runtime-") +
                      qEnvironmentVariable("USER", QStringLiteral("root"))))
            QSKIP("only root can make files of another user");
        Env setTmp("TMPDIR", QFile::encodeName(tmp));
        Env unsetCache("XDG_CACHE_HOME", QByteArray());
        Env setHome("HOME", QFile::encodeName(home));
        Env unsetRuntime("XDG_RUNTIME_DIR", QByteArray());
        const QString path = SingleInstance::defaultLockPath();
        SingleInstance first(path);
        QVERIFY(first.isFirst());
        QVERIFY(!SingleInstance(path).isFirst());
        QVERIFY2(path.startsWith(home + QLatin1Char('/')), qPrintable(path));
        sleeper.kill();
        sleeper.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestRuntimeFolder)
#include "tst_runtimefolder.moc"
