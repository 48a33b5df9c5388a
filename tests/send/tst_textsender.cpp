#include "core/settingsstore.h"
#include "numberedtext.h"
#include "send/cannedblocks.h"
#include "sendrig.h"
#include "tst_send.h"

#include <QDir>
#include <QScopeGuard>
#include <QTest>

using namespace brindle;
using namespace brindle::testing;

void TestSend::sendsMacro_data()
{
    QTest::addColumn<QString>("macro");
    QTest::addColumn<QString>("keys");

    QTest::newRow("caret is a line break") << "hello^world"
                                           << "hello~world~";
    QTest::newRow("specials typed literally") << "50% (off) {x} [y] a+b ~"
                                              << "50{%} {(}off{)} {{}x{}} {[}y{]} a{+}b {~}~";
    QTest::newRow("empty types one Enter") << ""
                                           << "~";
    QTest::newRow("lower-case file: is text") << "file:notes.txt"
                                              << "file:notes.txt~";
    QTest::newRow("FILE: not at the start is text") << " FILE:notes.txt"
                                                    << " FILE:notes.txt~";
}

void TestSend::sendsMacro()
{
    QFETCH(QString, macro);
    QFETCH(QString, keys);

    testing::SendRig rig;
    rig.macros.at(3).text = macro;
    rig.sender.SendMacro(3);

    QCOMPARE(rig.typed(), describeKeys(keys));
    QCOMPARE(rig.injector.calls.size(), std::size_t(1));
    QCOMPARE(rig.activations(), 1);
}

void TestSend::fileMacroTypesEveryLineAndPausesEveryFifth()
{
    testing::SendRig rig;
    rig.macros.at(1).text =
        QStringLiteral("FILE:") + writeFile(QStringLiteral("twelve.txt"), numberedLines(1, 12));

    rig.sender.SendMacro(1);

    QCOMPARE(rig.typed(), describeKeys(numberedKeys(1, 12)));
    QCOMPARE(rig.injector.calls.size(), std::size_t(12)); // one call per line
    QCOMPARE(rig.pumpsAfterCalls, (std::vector<std::size_t>{5, 10}));
    QCOMPARE(rig.injector.outermostJobs, 1);
    QCOMPARE(rig.injector.depth, 0);
    QVERIFY(!rig.sender.fileSendRunning());
}

// The injector hears, inside the file's job and before its first line, which characters
// beyond printable ASCII are coming: each once, in the order they first appear, tab too,
// even those on the last line. Before each line it hears those of the lines to come.
void TestSend::fileAnnouncesItsUncommonCharactersBeforeTyping()
{
    testing::SendRig rig;
    rig.macros.at(1).text =
        QStringLiteral("FILE:") + writeFile(QStringLiteral("uncommon.txt"),
                                            "plain\ncaf\xc3\xa9 \xc3\xa9t\xc3\xa9\n"
                                            "\tx\n\n\xe6\x97\xa5\xf0\x9f\x98\x80\xc3\xa9\n");

    rig.sender.SendMacro(1);

    QCOMPARE(rig.injector.calls.size(), std::size_t(5));
    const auto &all = rig.injector.expected;
    QVERIFY(!all.empty());
    QCOMPARE(all.front().characters, std::u32string(U"\u00e9\t\u65e5\U0001F600"));
    QCOMPARE(all.front().callsBefore, std::size_t(0));
    for (const auto &announced : all)
        QCOMPARE(announced.depth, 1);
    // Before each line, the characters of the lines after it: the line's own are typed
    // in that very call.
    QVERIFY(all.size() >= 3);
    QCOMPARE(all[all.size() - 2].characters, std::u32string(U"\u65e5\U0001F600\u00e9"));
    QCOMPARE(all[all.size() - 2].callsBefore, std::size_t(3));
    QCOMPARE(all.back().characters, std::u32string());
    QCOMPARE(all.back().callsBefore, std::size_t(4));
}

void TestSend::fileMacroPathIsTakenUntrimmed()
{
    writeFile(QStringLiteral(" lead.txt"), "with blank\n");
    writeFile(QStringLiteral("lead.txt"), "without\n");
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    testing::SendRig rig;
    rig.macros.at(1).text = QStringLiteral("FILE: lead.txt");
    rig.sender.SendMacro(1);

    QCOMPARE(rig.typed(), describeKeys(QStringLiteral("with blank~")));
}

void TestSend::fileMacroThatCannotBeReadEndsQuietly_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("exactly FILE:") << "";
    QTest::newRow("directory") << "<dir>";
    QTest::newRow("missing file") << "<dir>/missing.txt";
}

void TestSend::fileMacroThatCannotBeReadEndsQuietly()
{
    QFETCH(QString, path);
    path.replace(QStringLiteral("<dir>"), m_dir.path());

    testing::SendRig rig;
    rig.macros.at(1).text = QStringLiteral("FILE:") + path;
    rig.sender.SendMacro(1);

    QVERIFY(rig.injector.calls.empty());
    QVERIFY(rig.activations() >= 1); // the target was raised before the file failed
    QCOMPARE(rig.injector.jobsBegun, rig.injector.jobsEnded);
    QVERIFY(!rig.sender.fileSendRunning());
    QVERIFY(!rig.sender.SendTextFile(path));
}

void TestSend::readsFileLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("keys");

    QTest::newRow("LF") << QByteArray("a\nb\n") << "a~b~";
    QTest::newRow("CRLF") << QByteArray("a\r\nb\r\n") << "a~b~";
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << "a~b~";
    QTest::newRow("no break at the end") << QByteArray("a\nb") << "a~b~";
    QTest::newRow("empty lines") << QByteArray("\n\r\n\r") << "~~~";
    QTest::newRow("blank line between CRLF lines") << QByteArray("a\r\n\r\nb") << "a~~b~";
    QTest::newRow("tilde and caret typed as themselves")
        << QByteArray("x~y^z (1+1) {}\n") << "x{~}y{^}z {(}1{+}1{)} {{}{}}~";
    QTest::newRow("tab inside a line") << QByteArray("a\tb\n") << "a\tb~";
    QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                              "caf\xC3\xA9\n")
                                                << QString::fromUtf8("caf\xC3\xA9~");
    QTest::newRow("Windows-1252 line")
        << QByteArray("caf\xE9 \x93q\x94 \x80\n")
        << QString::fromUtf8("caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC~");
    QTest::newRow("encoding decided per line")
        << QByteArray("\xC3\xA9\n\xE9\n") << QString::fromUtf8("\xC3\xA9~\xC3\xA9~");
    // The carriage return ends one read chunk and its line feed starts the next.
    QTest::newRow("CRLF split across reads")
        << QByteArray(65535, 'a') + "\r\nb" << QString(65535, u'a') + QStringLiteral("~b~");
}

void TestSend::readsFileLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, keys);

    testing::SendRig rig;
    QVERIFY(rig.sender.SendTextFile(writeFile(QStringLiteral("lines.txt"), bytes)));
    QCOMPARE(rig.typed(), describeKeys(keys));
}

void TestSend::emptyFileRaisesTargetAndTypesNothing()
{
    testing::SendRig rig;
    QVERIFY(rig.sender.SendTextFile(writeFile(QStringLiteral("empty.txt"), QByteArray())));
    QVERIFY(rig.injector.calls.empty());
    QCOMPARE(rig.activations(), 1);
    QCOMPARE(rig.injector.jobsBegun, rig.injector.jobsEnded);
}

void TestSend::pauseLetsOtherCommandsRunButNotASecondFile()
{
    testing::SendRig rig;
    const QString first = writeFile(QStringLiteral("first.txt"), numberedLines(1, 12));
    const QString second = writeFile(QStringLiteral("second.txt"), "second\n");
    rig.macros.at(2).text = QStringLiteral("mid");
    QList<bool> secondResults;
    rig.onPump = [&] {
        QVERIFY(rig.sender.fileSendRunning());
        secondResults << rig.sender.SendTextFile(second);
        rig.sender.SendMacro(2);
    };

    QVERIFY(rig.sender.SendTextFile(first));

    QCOMPARE(rig.typed(),
             describeKeys(numberedKeys(1, 5) + "mid~" + numberedKeys(6, 10) + "mid~" + numberedKeys(11, 12)));
    QCOMPARE(secondResults, (QList<bool>{false, false}));
    QCOMPARE(rig.injector.jobsBegun, rig.injector.jobsEnded);

    // Once the first has finished, the second may run.
    rig.onPump = nullptr;
    QVERIFY(rig.sender.SendTextFile(second));
}

void TestSend::fileSendStopsWhenTyping_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("linesTyped");
    QTest::addColumn<bool>("result");

    QTest::newRow("typing fails at line 4") << "typing fails" << 3 << false;
    QTest::newRow("target closed during the pause") << "target closed" << 5 << false;
    QTest::newRow("target lost the focus during the pause, brought back") << "focus taken" << 12 << true;
    QTest::newRow("target closed between pauses, focus handed on") << "target closed mid-run" << 2 << false;
}

void TestSend::fileSendStopsWhenTyping()
{
    QFETCH(QString, event);
    QFETCH(int, linesTyped);
    QFETCH(bool, result);

    testing::SendRig rig;
    const QString path = writeFile(QStringLiteral("twelve.txt"), numberedLines(1, 12));
    int typedElsewhere = 0;
    if (event == QLatin1String("typing fails")) {
        rig.injector.onType = [&](const platform::KeyActions &) {
            if (rig.injector.calls.size() == 3)
                rig.injector.failCalls = 1;
        };
    } else if (event == QLatin1String("target closed mid-run")) {
        const auto other = rig.windows.add("Other Window");
        rig.injector.onType = [&rig, other, &typedElsewhere](const platform::KeyActions &) {
            if (rig.windows.focused != rig.target)
                ++typedElsewhere;
            if (rig.injector.calls.size() == 2) {
                rig.windows.focused = other;
                rig.windows.windows.erase(rig.target);
            }
        };
    } else if (event == QLatin1String("target closed")) {
        rig.onPump = [&] { rig.windows.windows.erase(rig.target); };
    } else {
        const auto other = rig.windows.add("Brindle Deck");
        rig.onPump = [&rig, other] { rig.windows.focused = other; };
        rig.injector.onType = [&](const platform::KeyActions &) {
            if (rig.windows.focused != rig.target)
                ++typedElsewhere;
        };
    }

    QCOMPARE(rig.sender.SendTextFile(path), result);

    QCOMPARE(rig.typed(), describeKeys(numberedKeys(1, linesTyped)));
    QCOMPARE(typedElsewhere, 0);
    QCOMPARE(rig.injector.outermostJobs, 1);
    QCOMPARE(rig.injector.depth, 0);
    QVERIFY(!rig.sender.fileSendRunning());
}

void TestSend::pastesClipboard_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("keys");

    QTest::newRow("empty") << ""
                           << "~";
    QTest::newRow("CRLF") << "a\r\nb"
                          << "a~b~";
    QTest::newRow("LF alone") << "a\nb\n"
                              << "a~b~~";
    QTest::newRow("CR alone") << "a\rb"
                              << "a~b~";
    QTest::newRow("blank line") << "a\r\n\r\nb"
                                << "a~~b~";
    QTest::newRow("LF then CR are two breaks") << "a\n\rb"
                                               << "a~~b~";
    QTest::newRow("caret is a line break") << "x^y"
                                           << "x~y~";
    QTest::newRow("specials typed literally") << "(50% + ~{}[])"
                                              << "{(}50{%} {+} {~}{{}{}}{[}{]}{)}~";
}

void TestSend::pastesClipboard()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, keys);

    testing::SendRig rig;
    rig.sender.PasteClipboard(clipboard);

    QCOMPARE(rig.typed(), describeKeys(keys));
    QCOMPARE(rig.injector.calls.size(), std::size_t(1));
}

void TestSend::unreachableTargetTypesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("windowPresent");

    for (const char *command : {"macro", "file macro", "file", "paste", "quick bio", "spread block"}) {
        QTest::addRow("%s, target missing", command) << command << false;
        QTest::addRow("%s, focus never arrives", command) << command << true;
    }
}

void TestSend::unreachableTargetTypesNothing()
{
    QFETCH(QString, command);
    QFETCH(bool, windowPresent);

    testing::SendRig rig;
    if (windowPresent)
        rig.windows.windows[rig.target].takesFocus = false;
    else
        rig.windows.windows.erase(rig.target);
    const QString path = writeFile(QStringLiteral("file.txt"), "some text\n");
    rig.macros.at(1).text =
        command == QLatin1String("file macro") ? QStringLiteral("FILE:") + path : QStringLiteral("hello");
    core::SettingsStore store(m_dir.filePath(QStringLiteral("unreachable.conf")));
    send::CannedBlocks blocks(rig.activation, rig.keys, store);

    if (command == QLatin1String("macro") || command == QLatin1String("file macro"))
        rig.sender.SendMacro(1);
    else if (command == QLatin1String("file"))
        QVERIFY(!rig.sender.SendTextFile(path));
    else if (command == QLatin1String("paste"))
        rig.sender.PasteClipboard(QStringLiteral("clip"));
    else if (command == QLatin1String("quick bio"))
        blocks.SendQuickBio();
    else
        blocks.SendSpreadBlock();

    QVERIFY(rig.injector.calls.empty());
    QCOMPARE(rig.injector.jobsBegun, 0); // the file, if any, was never opened for typing
    if (!windowPresent)
        QCOMPARE(rig.activations(), 0);
}
