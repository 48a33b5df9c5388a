#include "core/settingsstore.h"
#include "numberedtext.h"
#include "send/cannedblocks.h"
#include "send/escaping.h"
#include "send/textfilereader.h"
#include "sendrig.h"
#include "tst_send.h"

#include <QDir>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

using namespace brindle;
using namespace brindle::testing;

namespace {

// `text` as UTF-16 with its byte order mark, little or big endian.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    // The loop goes by UTF-16 units, so a character beyond U+FFFF gives two units, high surrogate
    // first in either byte order. U+1F600 is D83D DE00 and becomes 3D D8 00 DE in little endian.
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

// The key actions of `keys`, which must parse.
platform::KeyActions parsed(const QString &keys)
{
    // Held in a variable because the string_view passed to the parser only points into these
    // bytes; they have to outlive the call.
    const QByteArray utf8 = keys.toUtf8();
    auto result = brindle::keys::KeyStringParser::parse(std::string_view(utf8.constData(), utf8.size()));
    return result.actions;
}

// Empty when `typed` is `expected`; else where they part, with a few actions of each.
QString difference(const platform::KeyActions &typed, const platform::KeyActions &expected)
{
    if (typed == expected)
        return {};
    // The form with both ends stops at the shorter list. When one list is merely the beginning of
    // the other, `at` is the length of the shorter one.
    const auto [t, e] = std::mismatch(typed.begin(), typed.end(), expected.begin(), expected.end());
    const auto at = std::distance(typed.begin(), t);
    // Cuts out two actions before the split and up to three from it on, clamped to the list. With
    // a split at 5, a list of 6 shows actions 3 to 5 and a list of 5 shows only 3 and 4.
    auto around = [at](const platform::KeyActions &actions) {
        const auto from = std::min<std::ptrdiff_t>(std::max<std::ptrdiff_t>(at - 2, 0), std::ssize(actions));
        const auto to = std::min<std::ptrdiff_t>(at + 3, std::ssize(actions));
        return describe(platform::KeyActions(actions.begin() + from, actions.begin() + to));
    };
    // The numbers go in first and both texts together in one last call, so a `%` followed by a
    // digit in the typed text is not taken for a placeholder.
    return QStringLiteral("%1 and %2 actions; from %3: typed \"%4\", expected \"%5\"")
        .arg(typed.size())
        .arg(expected.size())
        .arg(std::max<std::ptrdiff_t>(at - 2, 0))
        .arg(around(typed), around(expected));
}

} // namespace

void TestSend::sendsMacro_data()
{
    QTest::addColumn<QString>("macro");
    QTest::addColumn<QString>("keys");

    QTest::newRow("caret is a line break") << "hello^world"
                                           << "hello~world~";
    QTest::newRow("specials typed literally") << "50% (off) {x} [y] a+b ~"
                                              << "50{%} {(}off{)} {{}x{}} {[}y{]} a{+}b {~}~";
    // The closing Enter is added to every macro, so even one without text types a key.
    QTest::newRow("empty types one Enter") << ""
                                           << "~";
    QTest::newRow("lower-case file: is text") << "file:notes.txt"
                                              << "file:notes.txt~";
    // The prefix counts only from the very first character. The leading blank is neither skipped
    // nor lost: it is typed with the rest.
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
    // The whole macro goes out in one call, line breaks included, after the target was raised
    // once.
    QCOMPARE(rig.injector.calls.size(), std::size_t(1));
    QCOMPARE(rig.activations(), 1);
}

// Each line a message: Enter after every line, as always. One message: Shift+Enter
// between the lines (a caret's, or a file's) and one Enter at the end, typed in one go
// with no pause in between, whether the injector takes the lines one call each or
// joined. `text` is the macro's text, or the file's with "FILE:" before it.
void TestSend::lineBreaksTypeEnterOrShiftEnter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("oneMessage");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<std::vector<std::size_t>>("pausesAfterLines"); // of a file

    const std::vector<std::size_t> none;
    QTest::newRow("carets, each line a message") << "a^b^^c" << false << "a~b~~c~" << none;
    QTest::newRow("carets, one message") << "a^b^^c" << true << "a+~b+~+~c~" << none;
    QTest::newRow("one message without a caret") << "hi (you)" << true << "hi {(}you{)}~" << none;
    QTest::newRow("one message that is empty") << "" << true << "~" << none;
    QTest::newRow("file, each line a message") << "FILE:" + QString::fromLatin1(numberedLines(1, 7)) << false
                                               << numberedKeys(1, 7) << std::vector<std::size_t>{5};
    QTest::newRow("file, one message")
        << "FILE:" + QString::fromLatin1(numberedLines(1, 7)) << true
        << numberedKeys(1, 7).replace(u'~', QStringLiteral("+~")).chopped(2) + "~" << none;
    QTest::newRow("file of one message: a blank line and carets kept, no break at the end")
        << "FILE:a^b\r\n\r\nc ~" << true << "a{^}b+~+~c {~}~" << none;
    QTest::newRow("file of one message: a single line") << "FILE:only\n" << true << "only~" << none;
    QTest::newRow("file of one message that is empty") << "FILE:" << true << "" << none;
}

void TestSend::lineBreaksTypeEnterOrShiftEnter()
{
    QFETCH(QString, text);
    QFETCH(bool, oneMessage);
    QFETCH(QString, keys);
    QFETCH(std::vector<std::size_t>, pausesAfterLines);

    if (text.startsWith(QLatin1String("FILE:")))
        text = QStringLiteral("FILE:") + writeFile(QStringLiteral("breaks.txt"), text.mid(5).toUtf8());
    for (const bool watching : {false, true}) {
        testing::SendRig rig;
        rig.injector.watches = watching;
        rig.macros.at(4) = {QStringLiteral("caption"), text,
                            oneMessage ? core::LineBreaks::OneMessage : core::LineBreaks::EachLine};
        // The lines typed at each of the file's pauses.
        std::vector<std::size_t> pauses;
        rig.onPump = [&] {
            if (rig.control.activity() == send::SendControl::Activity::Paused)
                pauses.push_back(std::size_t(rig.control.progress().line));
        };

        rig.sender.SendMacro(4);

        QCOMPARE(rig.typed(), describeKeys(keys));
        QCOMPARE(pauses, pausesAfterLines);
        QCOMPARE(rig.injector.outermostJobs, keys.isEmpty() ? 0 : 1);
        QCOMPARE(rig.injector.depth, 0);
        QCOMPARE(rig.activations(), 1);
    }
}

// A macro clicked while a file goes out as one message waits until the message has
// gone: between its lines it would land inside the message, and its Enter would send
// it cut short. Between the lines of a file of messages it types at the pause.
void TestSend::nothingComesBetweenTheLinesOfOneMessage_data()
{
    QTest::addColumn<bool>("oneMessage");
    QTest::addColumn<QString>("keys");

    QTest::newRow("each line a message") << false << numberedKeys(1, 5) + "mid~" + numberedKeys(6, 7);
    QTest::newRow("one message") << true
                                 << numberedKeys(1, 7).replace(u'~', QStringLiteral("+~")).chopped(2) +
                                        "~mid~";
}

void TestSend::nothingComesBetweenTheLinesOfOneMessage()
{
    QFETCH(bool, oneMessage);
    QFETCH(QString, keys);

    const QString path = writeFile(QStringLiteral("seven.txt"), numberedLines(1, 7));
    testing::SendRig rig;
    rig.macros.at(2).text = QStringLiteral("mid");
    bool clicked = false;
    rig.onPump = [&] {
        if (!clicked && rig.control.progress().line >= 2) {
            clicked = true;
            rig.sender.SendMacro(2);
        }
    };

    QVERIFY(rig.sender.SendTextFile(path,
                                    oneMessage ? core::LineBreaks::OneMessage : core::LineBreaks::EachLine));

    QVERIFY(clicked);
    QCOMPARE(rig.typed(), describeKeys(keys));
    QCOMPARE(rig.injector.depth, 0);
}

// An injector that watches the target takes the lines between two pauses in one call.
void TestSend::fileMacroTypesEveryLineAndPausesEveryFifth_data()
{
    QTest::addColumn<bool>("watching");
    QTest::addColumn<int>("calls");
    QTest::addColumn<std::vector<std::size_t>>("pumpsAfterCalls");
    QTest::newRow("one call a line") << false << 12 << std::vector<std::size_t>{5, 10};
    QTest::newRow("one call between pauses") << true << 3 << std::vector<std::size_t>{1, 2};
}

void TestSend::fileMacroTypesEveryLineAndPausesEveryFifth()
{
    QFETCH(bool, watching);
    QFETCH(int, calls);
    QFETCH(std::vector<std::size_t>, pumpsAfterCalls);

    testing::SendRig rig;
    rig.injector.watches = watching;
    rig.macros.at(1).text =
        QStringLiteral("FILE:") + writeFile(QStringLiteral("twelve.txt"), numberedLines(1, 12));

    rig.sender.SendMacro(1);

    QCOMPARE(rig.typed(), describeKeys(numberedKeys(1, 12)));
    QCOMPARE(rig.injector.calls.size(), std::size_t(calls));
    QCOMPARE(rig.pumpsAfterCalls, pumpsAfterCalls);
    // One job has to span the whole file, pauses included. Jobs nested inside it do not raise this
    // count, and a depth of 0 shows that each begun job was also ended.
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
    // Checked first because front() and back() on an empty vector are undefined; a failing QVERIFY
    // leaves the test here.
    QVERIFY(!all.empty());
    QCOMPARE(all.front().characters, std::u32string(U"\u00e9\t\u65e5\U0001F600"));
    QCOMPARE(all.front().callsBefore, std::size_t(0));
    for (const auto &announced : all)
        QCOMPARE(announced.depth, 1);
    // Before each line, the characters of the lines after it: the line's own are typed
    // in that very call.
    QVERIFY(all.size() >= 3);
    // Three calls made means the blank fourth line is next, so only the fifth line lies beyond it.
    // The order is worked out afresh from what remains: é now comes last, although it led the
    // announcement for the whole file.
    QCOMPARE(all[all.size() - 2].characters, std::u32string(U"\u65e5\U0001F600\u00e9"));
    QCOMPARE(all[all.size() - 2].callsBefore, std::size_t(3));
    QCOMPARE(all.back().characters, std::u32string());
    QCOMPARE(all.back().callsBefore, std::size_t(4));
}

void TestSend::fileMacroPathIsTakenUntrimmed()
{
    // The two names differ only in the leading blank, so a sender that trimmed the path would find
    // the other file and type "without" instead of failing.
    writeFile(QStringLiteral(" lead.txt"), "with blank\n");
    writeFile(QStringLiteral("lead.txt"), "without\n");
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // The working directory belongs to the whole process. The guard puts it back even when a later
    // QCOMPARE fails and returns early, so the tests that follow are not affected.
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
    QTest::newRow("missing file") << "<dir>/missing.txt";
}

void TestSend::fileMacroThatCannotBeReadEndsQuietly()
{
    QFETCH(QString, path);
    // The table holds only a marker for the folder; the real path of `m_dir` is put in here. The
    // row with an empty path passes through unchanged.
    path.replace(QStringLiteral("<dir>"), m_dir.path());

    testing::SendRig rig;
    rig.macros.at(1).text = QStringLiteral("FILE:") + path;
    rig.sender.SendMacro(1);

    QVERIFY(rig.injector.calls.empty());
    QVERIFY(rig.activations() >= 1); // the target was raised before the file failed
    // Compared with each other rather than with a number: it does not matter whether a job was
    // begun before the file failed, only that none stays open.
    QCOMPARE(rig.injector.jobsBegun, rig.injector.jobsEnded);
    QVERIFY(!rig.sender.fileSendRunning());
    // Given directly to SendTextFile, the same path reports the failure as false. This comes last
    // so that its own raises and jobs cannot alter the counts checked above.
    QVERIFY(!rig.sender.SendTextFile(path));
}

void TestSend::readsFileLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("keys");

    QTest::newRow("LF") << QByteArray("a\nb\n") << "a~b~";
    QTest::newRow("CRLF") << QByteArray("a\r\nb\r\n") << "a~b~";
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << "a~b~";
    // A last line without a break still gets its Enter, while a break at the end of the file, as
    // in the rows above, does not open another empty line.
    QTest::newRow("no break at the end") << QByteArray("a\nb") << "a~b~";
    // Read as LF, CRLF, CR: three breaks and so three empty lines. Taking each character for a
    // break would give four.
    QTest::newRow("empty lines") << QByteArray("\n\r\n\r") << "~~~";
    QTest::newRow("blank line between CRLF lines") << QByteArray("a\r\n\r\nb") << "a~~b~";
    // Unlike in macros and clipboard text, a caret in a file is a plain character and not a line
    // break.
    QTest::newRow("tilde and caret typed as themselves")
        << QByteArray("x~y^z (1+1) {}\n") << "x{~}y{^}z {(}1{+}1{)} {{}{}}~";
    QTest::newRow("tab inside a line") << QByteArray("a\tb\n") << "a\tb~";
    // The literal is in two parts because `c` is a hex digit and would otherwise be read as part
    // of the `\xBF` escape.
    QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                              "caf\xC3\xA9\n")
                                                << QString::fromUtf8("caf\xC3\xA9~");
    QTest::newRow("Windows-1252 line")
        << QByteArray("caf\xE9 \x93q\x94 \x80\n")
        << QString::fromUtf8("caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC~");
    // The first line is valid UTF-8. The lone E9 on the second is not, so that line alone falls
    // back to Windows-1252; both give é.
    QTest::newRow("encoding decided per line")
        << QByteArray("\xC3\xA9\n\xE9\n") << QString::fromUtf8("\xC3\xA9~\xC3\xA9~");
    // The carriage return ends one read chunk and its line feed starts the next.
    QTest::newRow("CRLF split across reads")
        << QByteArray(65535, 'a') + "\r\nb" << QString(65535, u'a') + QStringLiteral("~b~");
    // Only a mark at the very start of the file is dropped. Here it opens the second line and must
    // be typed as U+FEFF.
    QTest::newRow("byte order mark inside the text is a character") << QByteArray("a\n\xEF\xBB\xBF"
                                                                                  "b\n")
                                                                    << QString::fromUtf8("a~\xEF\xBB\xBF"
                                                                                         "b~");
    // What Windows Notepad saves as "Unicode".
    QTest::newRow("UTF-16LE with byte order mark")
        << utf16(QString::fromUtf8("caf\xC3\xA9 (1+1)\r\n\xE6\x97\xA5\xF0\x9F\x98\x80\r\n"), true)
        << QString::fromUtf8("caf\xC3\xA9 {(}1{+}1{)}~\xE6\x97\xA5\xF0\x9F\x98\x80~");
    QTest::newRow("UTF-16BE with byte order mark")
        << utf16(QString::fromUtf8("caf\xC3\xA9\nx"), false) << QString::fromUtf8("caf\xC3\xA9~x~");
}

void TestSend::readsFileLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, keys);

    testing::SendRig rig;
    QVERIFY(rig.sender.SendTextFile(writeFile(QStringLiteral("lines.txt"), bytes)));
    QCOMPARE(rig.typed(), describeKeys(keys));
}

// A line longer than a piece comes in several; every character and key arrives exactly
// as if the line had been read whole, with the Enter only at its end.
void TestSend::longLinesKeepEveryCharacterAcrossPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // the lines, each ended by a line feed

    // Lengths are built from the reader's own constant, so the rows keep hitting the boundary if
    // the piece size changes.
    const qsizetype piece = send::TextFileReader::PieceBytes;
    const QByteArray x(piece, 'x');
    const QString xs(piece, u'x');
    QTest::newRow("a line of exactly one piece") << x + "\ny\n" << xs + "\ny\n";
    QTest::newRow("one byte more than a piece") << x + "y\nz" << xs + "y\nz\n";
    QTest::newRow("CRLF right after a full piece") << x + "\r\nb" << xs + "\nb\n";
    // With piece - 1 letters in front, the first byte of é is the last of the piece and its second
    // byte begins the next one.
    QTest::newRow("two-byte character across pieces") << x.first(piece - 1) + "\xC3\xA9z\n"
                                                      << xs.first(piece - 1) + QStringLiteral("\u00e9z\n");
    // Two of the three bytes of the euro sign fall before the boundary and one after it. The next
    // row leaves one byte before it and three after.
    QTest::newRow("three-byte character across pieces") << x.first(piece - 2) + "\xE2\x82\xACz\n"
                                                        << xs.first(piece - 2) + QStringLiteral("\u20acz\n");
    QTest::newRow("four-byte character across pieces")
        << x.first(piece - 1) + "\xF0\x9F\x98\x80z\n"
        << xs.first(piece - 1) + QStringLiteral("\U0001F600z\n");
    // The single leading `x` puts every two-byte character at an odd offset, so with an even piece
    // size each boundary falls inside one. The line is 2 * piece + 1 bytes long and therefore
    // crosses two boundaries.
    QByteArray split = "x";
    QString splitText = QStringLiteral("x");
    for (int i = 0; i < piece; ++i) {
        split += "\xC3\xA9";
        splitText += QChar(0xE9);
    }
    QTest::newRow("characters split at every piece, then a short line")
        << split + "\nend\n"
        << splitText + QStringLiteral("\nend\n");
    QTest::newRow("byte order mark starting a piece") << x + "\xEF\xBB\xBFz\n"
                                                      << xs + QStringLiteral("\ufeffz\n");
    // Valid UTF-8 at its start, a Windows-1252 byte two pieces on: the whole line is
    // Windows-1252.
    QTest::newRow("Windows-1252 decided by the whole line")
        << "\xC3\xA9" + x + x + "\xE9\nnext \xC3\xA9\n"
        << QStringLiteral("\u00c3\u00a9") + xs + xs + QStringLiteral("\u00e9\nnext \u00e9\n");
    // For an even piece, counted from after the byte order mark, the letters fill piece - 2 bytes.
    // The high surrogate takes the last two and the low one starts beyond the boundary.
    QTest::newRow("UTF-16 surrogate pair across reads")
        << utf16(QString(piece / 2 - 1, u'x') + QStringLiteral("\U0001F600z\r\n"), true)
        << QString(piece / 2 - 1, u'x') + QStringLiteral("\U0001F600z\n");
}

void TestSend::longLinesKeepEveryCharacterAcrossPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QString keys;
    // Skipping empty parts drops the empty string after the last line feed, which would otherwise
    // add an Enter. It would drop blank lines too, so rows in this table must not contain any.
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
        keys += send::EscapeKeys(line) + QLatin1Char('~');
    for (const bool watching : {false, true}) { // pieces and lines taken together by the latter
        testing::SendRig rig;
        rig.injector.watches = watching;
        QVERIFY(rig.sender.SendTextFile(writeFile(QStringLiteral("long.txt"), bytes)));
        // Compares the joined actions and not the calls, since how the text is divided into calls
        // may differ between the two modes. A mismatch is reported as a short extract because the
        // lines are very long.
        const QString differs = difference(rig.injector.allActions(), parsed(keys));
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        QCOMPARE(rig.injector.depth, 0);
    }
}

// A long clipboard text is typed a piece at a time, with nothing lost or doubled where
// the pieces meet.
void TestSend::longClipboardKeepsEveryCharacterAcrossPieces_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("keys");

    // One unit short of a piece, so the next unit, a high surrogate or a carriage return, is the
    // last of the first piece and its partner starts the second. The pair must stay one character
    // and the CRLF one Enter.
    const QString x(send::TextSender::PieceChars - 1, u'x');
    QTest::newRow("surrogate pair across pieces")
        << x + QStringLiteral("\U0001F600y") << x + QStringLiteral("\U0001F600y~");
    QTest::newRow("CRLF across pieces") << x + QStringLiteral("\r\ny") << x + QStringLiteral("~y~");
    QTest::newRow("three pieces") << x + x + x + QStringLiteral("(ok)")
                                  << x + x + x + QStringLiteral("{(}ok{)}~");
}

void TestSend::longClipboardKeepsEveryCharacterAcrossPieces()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, keys);

    testing::SendRig rig;
    rig.sender.PasteClipboard(clipboard);

    const QString differs = difference(rig.injector.allActions(), parsed(keys));
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QCOMPARE(rig.injector.depth, 0);
}

void TestSend::emptyFileRaisesTargetAndTypesNothing()
{
    testing::SendRig rig;
    // An empty file is a success, unlike one that cannot be read. It also types no Enter, whereas
    // an empty macro or clipboard does.
    QVERIFY(rig.sender.SendTextFile(writeFile(QStringLiteral("empty.txt"), QByteArray())));
    QVERIFY(rig.injector.calls.empty());
    QCOMPARE(rig.activations(), 1);
    QCOMPARE(rig.injector.jobsBegun, rig.injector.jobsEnded);
}

void TestSend::pauseLetsOtherCommandsRunButNotASecondFile()
{
    for (const bool watching : {false, true})
        pauseLetsOtherCommandsRun(watching);
}

void TestSend::pauseLetsOtherCommandsRun(bool watching)
{
    testing::SendRig rig;
    rig.injector.watches = watching;
    const QString first = writeFile(QStringLiteral("first.txt"), numberedLines(1, 12));
    const QString second = writeFile(QStringLiteral("second.txt"), "second\n");
    rig.macros.at(2).text = QStringLiteral("mid");
    QList<bool> secondResults;
    // Runs inside the still unfinished SendTextFile(first), once at each pause. The second file
    // must be turned away with false, while the macro is typed at once, between two lines of the
    // first file. A failing QVERIFY in here leaves only the lambda, and the send goes on.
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
    // Raised once at the start and again after each pause that finds the focus elsewhere: twelve
    // lines have two pauses, which makes 3 when the focus is taken each time and 1 when it stays.
    QTest::addColumn<int>("raises"); // how often the target is raised; -1: not looked at

    QTest::newRow("typing fails at line 4") << "typing fails" << 3 << false << -1;
    QTest::newRow("target closed during the pause") << "target closed" << 5 << false << -1;
    QTest::newRow("target lost the focus during the pause, brought back") << "focus taken" << 12 << true << 3;
    QTest::newRow("target kept the focus through the pauses, not raised again")
        << "focus kept" << 12 << true << 1;
    QTest::newRow("target closed between pauses, focus handed on")
        << "target closed mid-run" << 2 << false << -1;
}

void TestSend::fileSendStopsWhenTyping()
{
    QFETCH(QString, event);
    QFETCH(int, linesTyped);
    QFETCH(bool, result);
    QFETCH(int, raises);

    testing::SendRig rig;
    const QString path = writeFile(QStringLiteral("twelve.txt"), numberedLines(1, 12));
    int typedElsewhere = 0;
    if (event == QLatin1String("typing fails")) {
        // The hook runs after the call was recorded, so a size of 3 means line three has been
        // typed and the next call, line four, fails. Only that one call fails: if the sender
        // carried on or tried again, the extra lines would be recorded and the comparison below
        // would notice.
        rig.injector.onType = [&](const platform::KeyActions &) {
            if (rig.injector.calls.size() == 3)
                rig.injector.failCalls = 1;
        };
    } else if (event == QLatin1String("target closed mid-run")) {
        const auto other = rig.windows.add("Other Window");
        // `other` is captured by value because it is local to this branch and gone by the time the
        // send calls the hook. `typedElsewhere` lives until the end of the test and can be taken
        // by reference.
        rig.injector.onType = [&rig, other, &typedElsewhere](const platform::KeyActions &) {
            if (rig.windows.focused != rig.target)
                ++typedElsewhere;
            // Line two counts as typed into the target because the focus was checked just above,
            // before it moves. From then on the target no longer exists, so line three must not be
            // typed into the window that now has the focus.
            if (rig.injector.calls.size() == 2) {
                rig.windows.focused = other;
                rig.windows.windows.erase(rig.target);
            }
        };
    } else if (event == QLatin1String("target closed")) {
        // The first pause comes after line five, so exactly five lines are typed before the sender
        // finds its target gone.
        rig.onPump = [&] { rig.windows.windows.erase(rig.target); };
    } else if (event == QLatin1String("focus kept")) {
        rig.onPump = [] {};
    } else {
        // Another window takes the focus at every pause. The sender has to bring the target back
        // before it types the next line, otherwise `typedElsewhere` goes up.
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
    if (raises >= 0)
        QCOMPARE(rig.activations(), raises);
    // However the send ends, its one job must be closed and the running flag cleared; a flag left
    // set would turn away later files.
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
    // The final break is typed and the closing Enter is added after it, hence two. The same bytes
    // in a file give only one.
    QTest::newRow("LF alone") << "a\nb\n"
                              << "a~b~~";
    QTest::newRow("CR alone") << "a\rb"
                              << "a~b~";
    QTest::newRow("blank line") << "a\r\n\r\nb"
                                << "a~~b~";
    // Only CR followed by LF counts as a single break; in the reverse order each stands for its
    // own.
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
    // A short text goes out in one call, line breaks included; only one longer than a piece is
    // divided.
    QCOMPARE(rig.injector.calls.size(), std::size_t(1));
}

void TestSend::unreachableTargetTypesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("windowPresent");

    // Six commands, each with the window missing and with a window that refuses the focus, make
    // twelve rows. The command name also selects the branch in the test, where an unknown name
    // would fall through to the spread block.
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
    // Here the window exists but does not take the focus when raised, so finding the target is not
    // enough: a command must also see the focus arrive before it types.
    if (windowPresent)
        rig.windows.windows[rig.target].takesFocus = false;
    else
        rig.windows.windows.erase(rig.target);
    const QString path = writeFile(QStringLiteral("file.txt"), "some text\n");
    rig.macros.at(1).text =
        command == QLatin1String("file macro") ? QStringLiteral("FILE:") + path : QStringLiteral("hello");
    core::SettingsStore store(m_dir.filePath(QStringLiteral("unreachable.conf")));
    // The canned blocks are given `rig.keys` and do not go through `rig.sender`, so they have to
    // refuse an unreachable target on their own path.
    send::CannedBlocks blocks(rig.keys, store);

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
    // Counted only for a missing window. One that is present may well be raised before the command
    // gives up waiting for the focus.
    if (!windowPresent)
        QCOMPARE(rig.activations(), 0);
}

// A file that a program goes on writing (a log, a chat transcript) is typed to the end it
// had when the send began; one cut short meanwhile stops with a reason. A line that was
// not whole where the reading ended never goes out as a message.
void TestSend::fileEndsWhereItEndedWhenTheSendBegan_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("appended"); // in the first pause
    QTest::addColumn<int>("truncatedTo");     // in the first pause; -1: not
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("reason"); // -1: typed to its end

    // The first pause comes after line 5, when a little over 64 KiB are read ahead: lines
    // of a kibibyte, so that the change comes before the reading gets there.
    const QByteArray pad(1000, 'x');
    const auto numberedLines = [&pad](int first, int last) {
        QByteArray bytes;
        for (int i = first; i <= last; ++i)
            bytes += "line " + QByteArray::number(i) + pad + "\n";
        return bytes;
    };
    const auto numberedKeys = [&pad](int first, int last) {
        QString keys;
        for (int i = first; i <= last; ++i)
            keys += QStringLiteral("line %1%2~").arg(i).arg(QString::fromLatin1(pad));
        return keys;
    };
    const QByteArray lines = numberedLines(1, 200);
    const int shrank = int(send::StopReason::Code::FileShrank);
    QTest::newRow("grows by whole lines")
        << lines << numberedLines(201, 500) << -1 << numberedKeys(1, 200) << -1;
    QTest::newRow("grows on a last line still being written") << numberedLines(1, 199) + "line 2"
                                                              << "00" + pad + "\nline 201\n"
                                                              << -1 << numberedKeys(1, 199) << -1;
    QTest::newRow("grows after a last line without its break")
        << numberedLines(1, 199) + "line 200" + pad << QByteArray("\nline 201\n") << -1
        << numberedKeys(1, 200) << -1;
    QTest::newRow("a last line without its break, unchanged")
        << numberedLines(1, 199) + "line 200" + pad << QByteArray() << -1 << numberedKeys(1, 200) << -1;
    const auto utf16 = [](const QByteArray &text) {
        const QString s = QString::fromLatin1(text);
        return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    };
    QTest::newRow("UTF-16 grows on a last line still being written")
        << "\xFF\xFE" + utf16(numberedLines(1, 199) + "line 2") << utf16("00" + pad + "\nline 201\n") << -1
        << numberedKeys(1, 199) << -1;
    // "line 151..." cut after "line 1" would read as a line of its own.
    QTest::newRow("shrinks inside a line")
        << lines << QByteArray() << int(numberedLines(1, 150).size() + 6) << numberedKeys(1, 150) << shrank;
    QTest::newRow("shrinks at a line's end")
        << lines << QByteArray() << int(numberedLines(1, 150).size()) << numberedKeys(1, 150) << shrank;
}

void TestSend::fileEndsWhereItEndedWhenTheSendBegan()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, appended);
    QFETCH(int, truncatedTo);
    QFETCH(QString, typed);
    QFETCH(int, reason);

    testing::SendRig rig;
    const QString path = writeFile(QStringLiteral("written.txt"), start);
    bool changed = false;
    rig.onPump = [&] {
        if (std::exchange(changed, true))
            return;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Append));
        if (truncatedTo >= 0)
            QVERIFY(file.resize(truncatedTo));
        QCOMPARE(file.write(appended), appended.size());
    };
    const send::SendResult result = rig.keys.run(send::SendJob::textFile(path));
    QVERIFY(changed);
    QCOMPARE(rig.typed(), describeKeys(typed));
    if (reason < 0) {
        QVERIFY(result.typed());
    } else {
        QCOMPARE(int(result.end), int(send::SendResult::End::Stopped));
        QCOMPARE(int(result.reason->code), reason);
    }
}
