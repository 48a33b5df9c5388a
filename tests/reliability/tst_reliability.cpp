// The files the program writes survive a save that dies half way, and bad input of every
// kind ends quietly or with a clear fault, with nothing on disk lost.
#include "book/bookfile.h"
#include "core/iniformat.h"
#include "core/settingsio.h"
#include "core/settingskeys.h"
#include "core/settingsstore.h"
#include "filebytes.h"
#include "sendrig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brindle;
using testing::ReadAll;
using testing::WriteAll;

namespace {

QByteArray Noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

QList<book::BookEntry> ManyEntries(int count)
{
    QList<book::BookEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append(book::BookEntry{qint16(1 + i % 10), QStringLiteral("Name %1, of the list").arg(i),
                                       QStringLiteral("addr%1@example.org").arg(i),
                                       QStringLiteral("ж%1").arg(i), QString(200, QChar(u'a' + i % 26))});
    return entries;
}

// Runs `save` in a child whose files may not grow beyond `limit` bytes. With SIGXFSZ at
// its default the child is killed at the write that crosses the limit, as by a crash in
// the middle of the save; with it ignored the write fails as on a full disk. Gives the
// child's wait status.
int SaveInLimitedChild(qint64 limit, bool killed, const std::function<bool()> &save)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
        const rlimit rl{rlim_t(limit), rlim_t(limit)};
        setrlimit(RLIMIT_FSIZE, &rl);
        _exit(save() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Runs one row of this test again as the unprivileged user "nobody" (setpriv), and gives
// its output; empty when it did not pass. For rows about files a user may not read, which
// root reads all the same. The executable is copied where that user may run it.
QByteArray RunRowUnprivileged(const char *function, const char *tag)
{
    QTemporaryDir place(QStringLiteral("/tmp/brindle-unprivileged-XXXXXX"));
    const QString copy = place.filePath(QStringLiteral("test"));
    if (!place.isValid() || !QFile::copy(QCoreApplication::applicationFilePath(), copy))
        return {};
    QFile::setPermissions(place.path(), QFileDevice::Permissions(0x7755));
    QFile::setPermissions(copy, QFileDevice::Permissions(0x7755));
    QProcess child;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(QStringLiteral("/"));
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString row = QStringLiteral("%1:%2").arg(QLatin1String(function), QLatin1String(tag));
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                 QStringLiteral("--clear-groups"), copy, row});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray output = child.readAll();
    const QByteArray passed = QByteArray("PASS   : TestReliability::") + function + "(" + tag + ")";
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && output.contains(passed)
               ? output
               : QByteArray("FAILED\n") + output;
}

} // namespace

class TestReliability final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh folder for each case: a save killed in the middle leaves its temporary
        // and lock files behind, and the next case must not trip over them.
        m_dirHolder.emplace();
        QVERIFY(dir().isValid());
    }

    void saveThatDiesHalfWayLeavesTheOldFileWhole_data();
    void saveThatDiesHalfWayLeavesTheOldFileWhole();
    void badInputEndsCleanly_data();
    void badInputEndsCleanly();

private:
    QTemporaryDir &dir() { return *m_dirHolder; }
    std::optional<QTemporaryDir> m_dirHolder;
};

void TestReliability::saveThatDiesHalfWayLeavesTheOldFileWhole_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("killed");
    QTest::addColumn<qint64>("limit");

    for (const char *file : {"book", "settings"}) {
        for (const bool killed : {true, false}) {
            // Before the first byte, inside the first block, and deep into the new content.
            for (const qint64 limit : {qint64(0), qint64(100), qint64(5000), qint64(300000)}) {
                QTest::addRow("%s, %s at %lld bytes", file, killed ? "killed" : "disk full", limit)
                    << QString::fromLatin1(file) << killed << limit;
            }
        }
    }
}

void TestReliability::saveThatDiesHalfWayLeavesTheOldFileWhole()
{
    QFETCH(QString, file);
    QFETCH(bool, killed);
    QFETCH(qint64, limit);

    const QString path = dir().filePath(file == QLatin1String("book") ? book::BookFile::FileName
                                                                      : QStringLiteral("BrindleDeck.conf"));
    std::function<bool()> save;
    if (file == QLatin1String("book")) {
        book::BookFile old(path);
        old.load();
        QVERIFY(old.save(ManyEntries(20)));
        save = [path] {
            book::BookFile book(path);
            book.load();
            return book.save(ManyEntries(3000)); // about 800 KB
        };
    } else {
        {
            core::SettingsStore old(path);
            for (int p = 1; p <= 60; ++p)
                old.save(QStringLiteral("Buttons"), core::keys::textKey(p),
                         QStringLiteral("old text %1, kept").arg(p));
            QVERIFY(old.sync());
        }
        save = [path] {
            core::SettingsStore store(path);
            for (int p = 1; p <= 100; ++p)
                store.save(QStringLiteral("Buttons"), core::keys::textKey(p),
                           QString(4000, QChar(u'a' + p % 26)));
            return store.sync();
        };
    }
    const QByteArray before = ReadAll(path);
    QVERIFY(before.size() > 1000);
    QVERIFY(before.size() < 300000);

    const int status = SaveInLimitedChild(limit, killed, save);
    if (killed)
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ, "the save was not cut off");
    else
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 1, "the save did not report the failure");

    QVERIFY2(ReadAll(path) == before, "the old file was damaged");
    // And the program reads it as before.
    if (file == QLatin1String("book")) {
        book::BookFile book(path);
        const book::BookReadResult read = book.load();
        QVERIFY(read.ok());
        QCOMPARE(read.entries, ManyEntries(20));
    } else {
        core::SettingsStore store(path);
        QCOMPARE(store.get(QStringLiteral("Buttons"), core::keys::textKey(20), QString()),
                 QStringLiteral("old text 20, kept"));
    }
}

// One table of bad input, each case through the call the program makes with it:
//   settings  the text is the whole settings file; `expected` lists values read from it
//             as key=value, and after a save every key of the file is still there.
//   book      the bytes are the whole book file; `expected` is "ok N" or "fault". The
//             file is never changed by reading it, and a save after a fault keeps it
//             whole in the backup.
//   file      a "FILE:" macro naming what the text says; `expected` is the number of
//             keys typed.
//   macro     a macro text; `expected` is the number of keys typed.
// Cases the module tests already cover are not repeated here: settings numbers (words,
// 40000, fractions, Number 0/101/-5, 1e300: tests/core storedNumbersConvert), a 50 MiB
// book of noise and a value of 1 MiB (tests/book hugeInputEndsWithoutCrash), a "FILE:"
// naming a directory or a missing file (tests/send fileMacroThatCannotBeReadEndsQuietly),
// and malformed key strings with unbalanced braces and huge repeat counts
// (tests/send tst_keystringparser, malformedKeyStringTypesNothing).
void TestReliability::badInputEndsCleanly_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");

    // Settings.
    QTest::newRow("Number not a number at all")
        << "settings" << QByteArray("[Buttons]\nNumber=nan\nText1=one\n") << "Number=10";
    QTest::newRow("Number infinite") << "settings" << QByteArray("[Buttons]\nNumber=inf\nText12=twelve\n")
                                     << "Number=10";
    QTest::newRow("Number beyond double")
        << "settings" << QByteArray("[Buttons]\nNumber=1e400\n") << "Number=10";
    QTest::newRow("Number in hex") << "settings" << QByteArray("[Buttons]\nNumber=0x10\n") << "Number=10";
    QTest::newRow("Number 0 keeps the macros above it")
        << "settings" << QByteArray("[Buttons]\nNumber=0\nText1=a\nText2=b\nText9=c\n") << "Number=1";
    QTest::newRow("Number 101 keeps every macro")
        << "settings" << QByteArray("[Buttons]\nNumber=101\nText100=last\n") << "Number=100";
    QTest::newRow("Number -5 fractional")
        << "settings" << QByteArray("[Buttons]\nNumber=-5.5\nText3=c\n") << "Number=1";
    QTest::newRow("geometry far off screen")
        << "settings" << QByteArray("[Window]\nX=-1e30\nY=3e38\nWidth=1e9\nHeight=-4500\n")
        << "X=-1e30 Y=3e38 Width=1e9 Height=-4500";
    QTest::newRow("geometry beyond float")
        << "settings" << QByteArray("[Window]\nX=1e39\nY=-1e39\nWidth=NaN\n") << "X=120 Y=1500 Width=2300";
    QTest::newRow("options huge and negative")
        << "settings" << QByteArray("[Window]\nOnTop=-32769\nToolOn=1e10\nTileMode=-2\n")
        << "OnTop=0 ToolOn=1 TileMode=-2";
    QTest::newRow("binary settings file")
        << "settings" << (QByteArray("\0\xff[\x01=\n", 6) + Noise(4096, 7)) << "Number=10";

    // Book files.
    QTest::newRow("binary book") << "book"
                                 << (QByteArray("\x7f"
                                                "ELF\x02\x01\x01\0",
                                                8) +
                                     Noise(65536, 1))
                                 << "fault";
    QTest::newRow("book line of 1 MiB")
        << "book" << ("3\r\n" + QByteArray(1 << 20, 'n') + "\r\na\r\nb\r\nc\r\n") << "ok 1";
    QTest::newRow("book with NUL bytes in values")
        << "book" << QByteArray("2\r\na\0b\r\n\0\r\nc\r\nd\r\n", 17) << "ok 1";
    QTest::newRow("book cut inside a quote after a good entry")
        << "book"
        << QByteArray("1\r\nA\r\nB\r\nC\r\nD\r\n2\r\n\"never closed, 1 MiB ") + QByteArray(1 << 20, 'q')
        << "fault";

    // "FILE:" macros.
    // Noise holds NUL bytes: no text, so nothing is typed (the user is told).
    QTest::newRow("FILE: binary file") << "file" << QByteArray("binary") << "0";
    QTest::newRow("FILE: without read permission") << "file" << QByteArray("unreadable") << "0";
    QTest::newRow("FILE: a line of 1 MiB")
        << "file" << QByteArray("longline") << QString::number((1 << 20) + 1);
    QTest::newRow("FILE: key syntax typed literally") << "file" << QByteArray("keysyntax") << "22";
    QTest::newRow("FILE: a fifo") << "file" << QByteArray("fifo") << "0";
    // Opens as a regular file and fails at the first read, even for a user who may read
    // everything.
    QTest::newRow("FILE: a file whose read fails") << "file" << QByteArray("/proc/self/mem") << "0";

    // Macro texts are typed as written: key syntax in them is no command.
    QTest::newRow("macro with unbalanced braces") << "macro" << QByteArray("{{a}") << "5";
    QTest::newRow("macro with a huge repeat count") << "macro" << QByteArray("{a 99999999999}") << "16";
    QTest::newRow("macro of 1 MiB") << "macro" << QByteArray(1 << 20, '{') << QString::number((1 << 20) + 1);
}

void TestReliability::badInputEndsCleanly()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);

    if (entry == QLatin1String("settings")) {
        const QString path = dir().filePath(QStringLiteral("BrindleDeck.conf"));
        QVERIFY(WriteAll(path, input));
        core::AppSettings settings;
        core::MacroTable table;
        core::WindowGeometry geometry;
        {
            core::SettingsStore store(path);
            geometry = core::LoadSettings(store, settings, 9000);
            core::LoadMacroTable(store, settings, table);
        }
        QCOMPARE(ReadAll(path), input); // reading never writes
        const std::map<QString, float> read = {{"Number", settings.Number}, {"OnTop", settings.OnTop},
                                               {"ToolOn", settings.ToolOn}, {"TileMode", settings.TileMode},
                                               {"X", geometry.left},        {"Y", geometry.top},
                                               {"Width", geometry.width},   {"Height", geometry.height}};
        for (const QString &pair : expected.split(u' ')) {
            const QString key = pair.section(u'=', 0, 0);
            QCOMPARE(read.at(key), pair.section(u'=', 1).toFloat());
        }

        // Saving what was read loses none of the keys the file had.
        // Listed by the program's own reader: Qt's would read some keys of such a file
        // differently from the program, and so check something else.
        const QStringList keysBefore = core::ini::Parse(ReadAll(path)).keys();
        {
            core::SettingsStore store(path);
            core::SaveSettings(store, settings, table, geometry);
            QVERIFY(store.sync());
        }
        core::SettingsStore reread(path);
        for (const QString &key : std::as_const(keysBefore)) {
            if (key.contains(u'/'))
                QVERIFY2(reread.contains(key.section(u'/', 0, 0), key.section(u'/', 1)), qPrintable(key));
        }
        core::AppSettings again;
        QCOMPARE(core::LoadSettings(reread, again, 9000), geometry);
        return;
    }

    if (entry == QLatin1String("book")) {
        const QString path = dir().filePath(book::BookFile::FileName);
        QVERIFY(WriteAll(path, input));
        book::BookFile book(path);
        const book::BookReadResult read = book.load();
        QCOMPARE(ReadAll(path), input);
        if (expected == QLatin1String("fault")) {
            QVERIFY(!read.ok());
        } else {
            QVERIFY(read.ok());
            QCOMPARE(QString::number(read.entries.size()), expected.section(u' ', 1));
        }
        QVERIFY(book.save(read.entries));
        if (!read.ok())
            QCOMPARE(ReadAll(book.backupPath()), input);
        book::BookFile reread(path);
        const book::BookReadResult back = reread.load();
        QVERIFY(back.ok());
        QCOMPARE(back.entries.size(), read.entries.size());
        return;
    }

    testing::SendRig rig;
    if (entry == QLatin1String("file")) {
        const QString path =
            input.startsWith('/') ? QString::fromLatin1(input) : dir().filePath(QString::fromLatin1(input));
        if (input == "binary") {
            QVERIFY(WriteAll(path, Noise(200000, 3)));
        } else if (input == "unreadable") {
            if (geteuid() == 0) {
                // Root reads every file: the row runs as a user who may not.
                if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                    QSKIP("root reads every file, and setpriv (util-linux) is missing");
                const QByteArray output = RunRowUnprivileged("badInputEndsCleanly", QTest::currentDataTag());
                QVERIFY2(!output.startsWith("FAILED"), output.constData());
                return;
            }
            QVERIFY(WriteAll(path, "secret\n"));
            QFile::setPermissions(path, QFileDevice::Permissions());
            if (QFile(path).open(QIODevice::ReadOnly))
                QSKIP("this user reads every file");
        } else if (input == "longline") {
            QVERIFY(WriteAll(path, QByteArray(1 << 20, 'x')));
        } else if (input == "keysyntax") {
            QVERIFY(WriteAll(path, "{a 99999999}\r\n{{ +(^%~\r\n"));
        } else if (input == "fifo") {
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        }
        rig.macros.at(1).text = QStringLiteral("FILE:") + path;
    } else {
        rig.macros.at(1).text = QString::fromUtf8(input);
    }
    rig.sender.SendMacro(1);

    QCOMPARE(rig.injector.allActions().size(), std::size_t(expected.toInt()));
    QCOMPARE(rig.injector.jobsBegun, rig.injector.jobsEnded);
    QVERIFY(!rig.sender.fileSendRunning());
}

QTEST_GUILESS_MAIN(TestReliability)
#include "tst_reliability.moc"
