/*
 * Checks how book files are decoded, parsed, written, backed up and protected, without a window.
 * Some tests pass bytes straight through DecodeBookText, ParseBook and FormatBook; the others run
 * a BookFile on real files. There, load comes before save for a reason: what the load met decides
 * whether the save makes a backup first, keeps the old code page or refuses. The entries Ann and
 * Bob and their exact lines serve as known good content around the case under test.
 */
#include "book/bookfile.h"
#include "otheruser.h"
#include "readonlyaccess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>

using namespace brindle::book;

// Lets the types travel in test data columns. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(BookEntry)
Q_DECLARE_METATYPE(BookFault)

namespace QTest {
// Gives QCOMPARE a readable text for entries that differ. Qt Test frees the result with delete[],
// so it must come from qstrdup.
template <> char *toString(const BookEntry &e)
{
    // The four texts go into one arg() call, which replaces them together; chained calls would
    // also replace a "%3" that happened to be part of a name.
    return qstrdup(QStringLiteral("{%1, \"%2\", \"%3\", \"%4\", \"%5\"}")
                       .arg(e.icon)
                       .arg(e.name, e.address, e.email, e.other)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

namespace {

// Returns type and permission bits together, or -1 if nothing is there. It uses lstat, so a link
// is reported as a link and not as the file it leads to.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode) : -1;
}

// The marker text keeps a missing file apart from an empty one, which would both read as an empty
// array.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// A failed check in here marks the test as failed but returns only from this helper; the calling
// test goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

const BookEntry Ann{8, QStringLiteral("Ann"), QStringLiteral("ann@pw"), QStringLiteral("ann@mail"),
                    QStringLiteral("likes cats")};
// The last two texts are null strings. QString compares null and empty as equal, so they match the
// empty lines of a parsed book.
const BookEntry Bob{2, QStringLiteral("Bob"), QStringLiteral("bob"), QString(), QString()};

// The form in which the program writes an entry: the icon number with a blank on either side, then
// the four texts, each line ended by CR LF.
const QByteArray AnnLines = " 8 \r\nAnn\r\nann@pw\r\nann@mail\r\nlikes cats\r\n";
const QByteArray BobLines = " 2 \r\nBob\r\nbob\r\n\r\n\r\n";

} // namespace

class TestBookFile final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void parse_data();
    void parse();
    void iconRule_data();
    void iconRule();
    void writesFiveCrLfLinesPerEntry();
    void roundTrip_data();
    void roundTrip();
    void quoteThatCannotBeQuotedKeepsLaterValuesInPlace();
    void decodesUtf8AndFallsBackToWindows1252();
    void legacyBookSavesBackUnchanged();
    void readOnlyBookLoadsAndSaveSaysWhy_data();
    void readOnlyBookLoadsAndSaveSaysWhy();
    void missingOrEmptyFileLoadsNothingAndCreatesEmptyFile();
    void loadLeavesExistingFileUntouched();
    void unopenablePathIsAFault();
    void notARegularFileIsAnUnreadableBook_data();
    void notARegularFileIsAnUnreadableBook();
    void foreignLinkIsNotWrittenThrough_data();
    void foreignLinkIsNotWrittenThrough();
    void newFilesAreForTheUserAlone();
    void saveAfterFaultKeepsOldFileInBackup();
    void saveAfterGoodLoadMakesNoBackup();
    void hugeInputEndsWithoutCrash();
};

// The backup goes as well, since several tests check that none was made.
void TestBookFile::init()
{
    QFile::remove(BookFile::FileName);
    QFile::remove(BookFile::FileName + ".bak");
}

// The first rows show what counts as a value: it ends at a comma or at any line end, and five
// values make an entry wherever the lines break. The last three rows each damage the second entry,
// which is dropped whole while Ann before it is kept.
void TestBookFile::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<BookEntry>>("entries");
    QTest::addColumn<BookFault>("fault");

    const QList<BookEntry> none;
    QTest::newRow("empty file") << QByteArray() << none << BookFault::None;
    QTest::newRow("five lines per entry")
        << AnnLines + BobLines << QList<BookEntry>{Ann, Bob} << BookFault::None;
    // Chopping two bytes takes away the final CR LF.
    QTest::newRow("last line without line end")
        << AnnLines.chopped(2) << QList<BookEntry>{Ann} << BookFault::None;
    // Five line ends for five values: LF, CR, LF, LF, CR. The final LF CR counts as two ends,
    // which gives Bob his two empty texts.
    QTest::newRow("LF and CR line ends")
        << QByteArray("2\nBob\rbob\n\n\r") << QList<BookEntry>{Bob} << BookFault::None;
    QTest::newRow("whole entry on one line")
        << QByteArray("8,Ann,ann@pw,ann@mail,likes cats\r\n") << QList<BookEntry>{Ann} << BookFault::None;
    QTest::newRow("two commas give an empty text")
        << QByteArray("2,Bob,bob,,\r\n") << QList<BookEntry>{Bob} << BookFault::None;
    // The fourth line holds blanks only and becomes an empty text.
    QTest::newRow("blanks around unquoted values dropped")
        << QByteArray("  2  \r\n   Bob\r\n\tbob \t\r\n   \r\n\r\n") << QList<BookEntry>{Bob}
        << BookFault::None;
    // The quotes protect the comma and the outer blanks of the name; the pair with nothing inside
    // is an empty email.
    QTest::newRow("quoted value keeps commas and blanks")
        << QByteArray("1,\"  Smith, Ann \",x,\"\",y\r\n")
        << QList<BookEntry>{{1, "  Smith, Ann ", "x", "", "y"}} << BookFault::None;
    QTest::newRow("quoted value spans a line end")
        << QByteArray("1,\"two\r\nlines\",x,y,z") << QList<BookEntry>{{1, "two\r\nlines", "x", "y", "z"}}
        << BookFault::None;
    QTest::newRow("text after a closing quote is ignored")
        << QByteArray("1,\"Ann\" junk,x,y,z") << QList<BookEntry>{{1, "Ann", "x", "y", "z"}}
        << BookFault::None;
    QTest::newRow("quote inside an unquoted value is kept")
        << QByteArray("1,An\"n,x,y,z") << QList<BookEntry>{{1, "An\"n", "x", "y", "z"}} << BookFault::None;
    // The file ends right after the fourth comma, and the empty fifth value still counts, so this
    // is no broken entry.
    QTest::newRow("comma at the very end is one more empty value")
        << QByteArray("1,a,b,c,") << QList<BookEntry>{{1, "a", "b", "c", ""}} << BookFault::None;
    QTest::newRow("UTF-8 beyond ASCII")
        << QByteArray("9,Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC,b,\xF0\x9F\x98\x80,\r\n")
        << QList<BookEntry>{{9, QStringLiteral("Zoë 日本"), "b", QStringLiteral("😀"), ""}} << BookFault::None;
    // A byte-order mark is dropped at the start of the file, and kept anywhere else.
    QTest::newRow("byte-order marks")
        << QByteArray("\xEF\xBB\xBF 1,\xEF\xBB\xBF"
                      "Ann,\"\xEF\xBB\xBF\",x,y\r\n")
        << QList<BookEntry>{{1, QStringLiteral("\uFEFFAnn"), QStringLiteral("\uFEFF"), "x", "y"}}
        << BookFault::None;
    // EB followed by a comma is not valid UTF-8, so the file is read as Windows-1252, where EB is
    // ë and 80 is €.
    QTest::newRow("old code page") << QByteArray("1,Zo\xEB,\x80,,\r\n")
                                   << QList<BookEntry>{{1, QStringLiteral("Zoë"), QStringLiteral("€"), "",
                                                        ""}}
                                   << BookFault::None;

    QTest::newRow("last entry has three lines") << AnnLines + QByteArray(" 2 \r\nBob\r\nbob\r\n")
                                                << QList<BookEntry>{Ann} << BookFault::EndOfFileInEntry;
    QTest::newRow("icon that is no number") << AnnLines + QByteArray("abc\r\nBob\r\nbob\r\n\r\n\r\n")
                                            << QList<BookEntry>{Ann} << BookFault::IconNotANumber;
    // The open quote takes in everything up to the end of the file.
    QTest::newRow("quote never closed") << AnnLines + QByteArray("2,\"Bob,bob,,\r\n") << QList<BookEntry>{Ann}
                                        << BookFault::UnterminatedQuote;
}

void TestBookFile::parse()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<BookEntry>, entries);
    QFETCH(BookFault, fault);

    // The same bytes go through both routes, in memory here and from a file below, with the same
    // entries and the same fault expected.
    const BookReadResult result = ParseBook(DecodeBookText(file));
    QCOMPARE(result.entries, entries);
    QCOMPARE(result.fault, fault);

    // Loading reads the bytes without decoding the whole text first; it must read the same.
    writeAll(BookFile::FileName, file);
    const BookReadResult loaded = BookFile().load();
    QCOMPARE(loaded.entries, entries);
    QCOMPARE(loaded.fault, fault);
}

// A number that is no whole icon from 1 to 10 becomes 1, and only text that is no number at all
// fails the load.
void TestBookFile::iconRule_data()
{
    QTest::addColumn<QByteArray>("iconLine");
    QTest::addColumn<int>("icon"); // 0: the load fails

    QTest::newRow("0") << QByteArray("0") << 1;
    // One above the largest icon; the row with 10 shows that the limit itself is still accepted.
    QTest::newRow("11") << QByteArray("11") << 1;
    QTest::newRow("2.5") << QByteArray("2.5") << 1;
    QTest::newRow("negative") << QByteArray("-3") << 1;
    // An empty line counts as a number out of range and not as a word, so the entry is kept.
    QTest::newRow("empty line") << QByteArray("") << 1;
    QTest::newRow("10 between blanks") << QByteArray(" 10 ") << 10;
    QTest::newRow("whole number with a point") << QByteArray("7.0") << 7;
    QTest::newRow("word") << QByteArray("seven") << 0;
    // The leading 3 is not enough: the whole value has to be a number.
    QTest::newRow("number then junk") << QByteArray("3x") << 0;
}

void TestBookFile::iconRule()
{
    QFETCH(QByteArray, iconLine);
    QFETCH(int, icon);

    const BookReadResult result = ParseBook(DecodeBookText(iconLine + "\r\nBob\r\nbob\r\n\r\n\r\n"));
    // Numbers out of range come back as 1, so 0 is free to mark the rows that must fail.
    if (icon == 0) {
        QCOMPARE(result.fault, BookFault::IconNotANumber);
        QVERIFY(result.entries.isEmpty());
    } else {
        QVERIFY(result.ok());
        QCOMPARE(result.entries.size(), 1);
        QCOMPARE(result.entries.first().icon, icon);
    }
}

void TestBookFile::writesFiveCrLfLinesPerEntry()
{
    QCOMPARE(FormatBook({}), QByteArray());
    QCOMPARE(FormatBook({Ann, Bob}), AnnLines + BobLines);

    const QByteArray builtins = FormatBook(BuiltinEntries());
    // Three built-in entries of five lines each. The same count for bare line feeds below shows
    // that each one belongs to a CR LF.
    QCOMPARE(builtins.count("\r\n"), 15);
    QVERIFY(builtins.endsWith("\r\n"));
    QCOMPARE(builtins.count('\n'), 15); // no bare line feeds
    QVERIFY(FormatBook({BookEntry{10, "a", "b", "", ""}}).startsWith(" 10 \r\n"));
}

// The name is quoted only when reading it back bare would change it: for a comma, a line break, or
// blanks at the edges.
void TestBookFile::roundTrip_data()
{
    QTest::addColumn<BookEntry>("entry");
    QTest::addColumn<QByteArray>("nameLine"); // how the name is written

    QTest::newRow("plain") << Ann << QByteArray("Ann");
    QTest::newRow("comma") << BookEntry{3, "Smith, Ann", "a,b", "", "x, y"} << QByteArray("\"Smith, Ann\"");
    QTest::newRow("edge blanks") << BookEntry{4, " Ann ", "\tbob", "", "  "} << QByteArray("\" Ann \"");
    QTest::newRow("blanks only") << BookEntry{5, "   ", "b", "", ""} << QByteArray("\"   \"");
    // A quote that is not the first character has no special meaning to the reader, so this name
    // stays bare.
    QTest::newRow("quote inside") << BookEntry{6, "Ann \"the cat\"", "b", "", ""}
                                  << QByteArray("Ann \"the cat\"");
    QTest::newRow("line break") << BookEntry{7, "two\nlines", "b", "", ""} << QByteArray("\"two\nlines\"");
    QTest::newRow("unicode") << BookEntry{9, QStringLiteral("Zoë 日本"), "b", "", ""}
                             << QStringLiteral("Zoë 日本").toUtf8();
    QTest::newRow("all empty") << BookEntry{1, "", "", "", ""} << QByteArray("");
}

void TestBookFile::roundTrip()
{
    QFETCH(BookEntry, entry);
    QFETCH(QByteArray, nameLine);

    // The entry sits between two others: a value that shifted would show in them.
    const QByteArray file = FormatBook({Ann, entry, Bob});
    // The line ends on both sides make sure that the name fills its line, with no quotes or blanks
    // beyond the expected ones.
    QVERIFY(file.contains("\r\n" + nameLine + "\r\n"));
    const BookReadResult result = ParseBook(DecodeBookText(file));
    QVERIFY(result.ok());
    QCOMPARE(result.entries, (QList<BookEntry>{Ann, entry, Bob}));
}

// A text that starts with a quote cannot be written bare, because the reader would take the quote
// as an opening one, and it cannot be quoted, because the first inner quote would close it. Its
// double quotes are therefore written as single ones, which alters the text but keeps five values
// in the entry.
void TestBookFile::quoteThatCannotBeQuotedKeepsLaterValuesInPlace()
{
    const BookEntry odd{3, "\"quoted\", with comma", "\"x", "", ""};
    const BookReadResult result = ParseBook(DecodeBookText(FormatBook({odd, Bob})));
    QVERIFY(result.ok());
    QCOMPARE(result.entries, (QList<BookEntry>{{3, "'quoted', with comma", "'x", "", ""}, Bob}));
}

void TestBookFile::decodesUtf8AndFallsBackToWindows1252()
{
    // Starts as true, so the false expected next must have been written by the call.
    bool legacy = true;
    QCOMPARE(DecodeBookText("Zo\xC3\xAB", &legacy), QStringLiteral("Zoë"));
    QVERIFY(!legacy);
    // C3 A9 alone would be é in UTF-8, but the stray EB makes the whole text Windows-1252, where
    // the pair reads as two characters.
    QCOMPARE(DecodeBookText("Zo\xEB, caf\xC3\xA9", &legacy),
             QStringLiteral("Zoë, cafÃ©")); // one bad byte: all old
    QVERIFY(legacy);
    QCOMPARE(DecodeBookText("\xEF\xBB\xBFZo\xC3\xAB"), QStringLiteral("Zoë"));
    // The code page's own characters, and the bytes it leaves unassigned as themselves.
    QCOMPARE(DecodeBookText("\x80 \x93hi\x94 \x85 \x9F \x81\x9D"),
             QString::fromUtf16(u"\u20AC \u201Chi\u201D \u2026 \u0178 \u0081\u009D"));
}

// The BookFile remembers from its load that the book was in the old code page, so the one object
// is used for all three saves. Saving in that code page keeps the bytes as they were for as long
// as the text allows it.
void TestBookFile::legacyBookSavesBackUnchanged()
{
    // In Windows-1252 these bytes are é (E9), € (80), the curly quotes (93 and 94) and the curly
    // apostrophe (92).
    const QByteArray old = " 3 \r\nJos\xE9 \x80\r\n\x93q\x94\r\n\r\nit\x92s\r\n";
    writeAll(BookFile::FileName, old);
    BookFile book;
    BookReadResult result = book.load();
    QVERIFY(result.ok());
    const BookEntry jose{3, QString::fromUtf16(u"José \u20AC"), QString::fromUtf16(u"\u201Cq\u201D"),
                         QString(), QString::fromUtf16(u"it\u2019s")};
    QCOMPARE(result.entries, QList<BookEntry>{jose});
    QVERIFY(book.save(result.entries));
    QCOMPARE(readAll(BookFile::FileName), old);

    // What is left could read as UTF-8 in the old code page's bytes ("Ã©" is C3 A9): it
    // is written as UTF-8, so that it reads back as it is.
    const QList<BookEntry> looksUtf8{
        BookEntry{1, QString::fromUtf16(u"Ren\u00C3\u00A9"), QStringLiteral("r"), {}, {}}};
    QVERIFY(book.save(looksUtf8));
    // A fresh BookFile has no memory of the old code page, so it has to recognise the encoding
    // from the bytes alone.
    QCOMPARE(BookFile().load().entries, looksUtf8);

    // A character the old code page lacks: the book is written as UTF-8 from then on.
    result.entries.append(BookEntry{1, QString::fromUtf16(u"\u65E5\u672C"), QStringLiteral("jp"), {}, {}});
    QVERIFY(book.save(result.entries));
    // FormatBook gives UTF-8, so equal bytes show that the old code page was given up.
    QCOMPARE(readAll(BookFile::FileName), FormatBook(result.entries));
    QCOMPARE(BookFile().load().entries, result.entries);
}

void TestBookFile::readOnlyBookLoadsAndSaveSaysWhy_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("read-only file in read-only folder") << true;
    QTest::newRow("missing, in read-only folder") << false;
}

void TestBookFile::readOnlyBookLoadsAndSaveSaysWhy()
{
    QFETCH(bool, exists);
    if (exists)
        writeAll(BookFile::FileName, AnnLines + BobLines);
    const QString folder = QDir::currentPath();
    BookReadResult result;
    // Starts as true, so that a false at the end can only be the result of the save.
    bool saved = true;
    QString reason;
    {
        // Ends with the block, before the checks, so the file can be read again whatever they
        // find.
        brindle::testing::ReadOnlyAccess readOnly(folder, {BookFile::FileName});
        BookFile book;
        result = book.load();
        // A book that is not there and cannot be made cannot be opened.
        QCOMPARE(book.lastLoadFailed(), !exists);
        saved = book.save({Bob});
        reason = book.errorString();
    }
    QCOMPARE(result.fault, exists ? BookFault::None : BookFault::CannotOpen);
    QCOMPARE(result.entries, exists ? (QList<BookEntry>{Ann, Bob}) : QList<BookEntry>{});
    QVERIFY(!saved);
    // Leaving out the first letter lets the check match both "Permission" and "permission" in the
    // system's text.
    QVERIFY2(reason.contains(QStringLiteral("ermission")), qPrintable(reason));
    // In the missing row the marker shows that the refused save made no file either.
    QCOMPARE(readAll(BookFile::FileName), exists ? AnnLines + BobLines : QByteArray("<unreadable>"));
}

void TestBookFile::missingOrEmptyFileLoadsNothingAndCreatesEmptyFile()
{
    // A missing book and an empty one must end alike: no entries, no fault, and an empty file on
    // disk.
    for (bool exists : {false, true}) {
        QFile::remove(BookFile::FileName);
        if (exists)
            writeAll(BookFile::FileName, QByteArray());
        BookFile book;
        QCOMPARE(book.path(), QDir::current().filePath("brindlebook.dat"));
        const BookReadResult result = book.load();
        QVERIFY(result.ok());
        QVERIFY(result.entries.isEmpty());
        QVERIFY(QFile::exists(BookFile::FileName));
        QCOMPARE(QFileInfo(BookFile::FileName).size(), 0);
    }
}

void TestBookFile::loadLeavesExistingFileUntouched()
{
    // The second entry has two of its five lines. Loading reports that but neither repairs the
    // file nor makes a backup; both are left to the save.
    const QByteArray damaged = AnnLines + " 2 \r\nBob\r\n";
    writeAll(BookFile::FileName, damaged);
    BookFile book;
    const BookReadResult result = book.load();
    QCOMPARE(result.fault, BookFault::EndOfFileInEntry);
    QCOMPARE(result.entries, QList<BookEntry>{Ann});
    QCOMPARE(readAll(BookFile::FileName), damaged);
    QVERIFY(!QFile::exists(book.backupPath()));
}

// A folder exists but cannot be read as a book, so it must not pass for an empty one.
void TestBookFile::unopenablePathIsAFault()
{
    QVERIFY(QDir().mkpath("a-directory"));
    BookFile book(QDir::current().filePath("a-directory"));
    const BookReadResult result = book.load();
    QCOMPARE(result.fault, BookFault::CannotOpen);
    QVERIFY(book.lastLoadFailed());
}

// Opening a FIFO for reading waits for a writer, and reading a device may never end: the
// book is neither read nor replaced, and says it could not be opened.
void TestBookFile::notARegularFileIsAnUnreadableBook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to a device") << "device";
}

void TestBookFile::notARegularFileIsAnUnreadableBook()
{
    QFETCH(QString, kind);
    const QByteArray name = QFile::encodeName(BookFile::FileName);
    if (kind == "fifo")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), BookFile::FileName));
    // Taken before the load and compared after the save. It includes the file type, so a regular
    // file put in this place would show.
    const int mode = modeOf(BookFile::FileName);

    BookFile book;
    const BookReadResult result = book.load();
    QCOMPARE(result.fault, BookFault::CannotOpen);
    QVERIFY(result.entries.isEmpty());
    // Refused before anything is written: the place keeps what it had, and no backup appears.
    QVERIFY(!book.save({Ann}));
    QVERIFY(!book.errorString().isEmpty());
    QCOMPARE(modeOf(BookFile::FileName), mode);
    QVERIFY(!QFile::exists(book.backupPath()));
    QFile::remove(BookFile::FileName);
}

// A link another user put in the book's place (or the backup's), or one of ours to a file
// of another user's: the book reads, and saves are refused without writing anything.
void TestBookFile::foreignLinkIsNotWrittenThrough_data()
{
    QTest::addColumn<QString>("linkOwner"); // "nobody" or "us"
    QTest::addColumn<QString>("linkName");
    // Whether the load already finds the book read-only. In the backup row the book itself is an
    // ordinary file, and the refusal comes only when the save needs the backup.
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("another user's link to our file") << "nobody"
                                                     << "brindlebook.dat" << true;
    QTest::newRow("our link to another user's file") << "us"
                                                     << "brindlebook.dat" << true;
    QTest::newRow("another user's link as the backup") << "nobody"
                                                       << "brindlebook.dat.bak" << false;
}

void TestBookFile::foreignLinkIsNotWrittenThrough()
{
    QFETCH(QString, linkOwner);
    QFETCH(QString, linkName);
    QFETCH(bool, readOnly);
    const brindle::testing::OtherUser other;
    if (!other.available())
        QSKIP("making another user's files needs root and setpriv");

    // The file the link leads to: another user's when the link is ours, else ours.
    const QString target = other.path(QStringLiteral("target.txt"));
    // Who makes the link and who makes the file are swapped between the cases, so exactly one of
    // the two is foreign each time.
    if (linkOwner == "us") {
        QVERIFY(other.makeFile(QStringLiteral("target.txt"), AnnLines));
        QVERIFY(QFile::link(target, other.path(linkName)));
    } else {
        writeAll(target, AnnLines);
        QVERIFY(other.makeLink(target, linkName));
    }
    const QString bookPath = other.path(BookFile::FileName);
    if (readOnly == false)
        writeAll(bookPath, BobLines + "junk\r\n"); // a fault, so that the save backs it up first

    BookFile book(bookPath);
    const BookReadResult result = book.load();
    QCOMPARE(result.entries, readOnly ? QList<BookEntry>{Ann} : QList<BookEntry>{Bob});
    QCOMPARE(book.readOnlyReason().isEmpty(), !readOnly);
    // The entries differ from what the target holds, so a write through the link could not go
    // unnoticed.
    QVERIFY(!book.save({Bob, Ann}));
    QVERIFY2(book.errorString().contains(QStringLiteral("another user")), qPrintable(book.errorString()));
    QCOMPARE(readAll(target), AnnLines);
    // The link must still be a link: a save that replaced it by a new file would leave the target
    // alone but still fail here.
    QVERIFY(S_ISLNK(modeOf(other.path(linkName))));
}

// The book and its backup hold the user's contacts: a file the program makes is the
// user's alone, whatever the umask; a book that is there keeps the mode it has.
void TestBookFile::newFilesAreForTheUserAlone()
{
    // With a umask of 022 a file made with the usual rights would come out as 0644, so 0600 has to
    // come from the program itself. The old value is put back at the end, since the umask belongs
    // to the whole process.
    const mode_t umask = ::umask(022);
    BookFile book;
    QVERIFY(book.load().ok()); // creates it
    QCOMPARE(modeOf(BookFile::FileName) & 0777, 0600);

    QFile::remove(BookFile::FileName);
    // The load above was one way to create the book; this is the other, a save with no file in
    // place.
    QVERIFY(book.save({Ann}));
    QCOMPARE(modeOf(BookFile::FileName) & 0777, 0600);

    // A damaged book is backed up before the save; a backup left world-readable by an
    // older run is no longer so.
    writeAll(BookFile::FileName, AnnLines + "junk\r\n");
    writeAll(book.backupPath(), "old backup");
    QVERIFY(
        QFile::setPermissions(BookFile::FileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(
        QFile::setPermissions(book.backupPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // The load has to see the fault first, because that is what makes the save below write a
    // backup.
    QVERIFY(!book.load().ok());
    QVERIFY(book.save({Ann}));
    QCOMPARE(readAll(book.backupPath()), AnnLines + "junk\r\n");
    QCOMPARE(modeOf(book.backupPath()) & 0777, 0600);
    // Owner read and write plus read for others is 0604. The book keeps this mode through the
    // save, while the backup beside it was narrowed to 0600.
    QCOMPARE(modeOf(BookFile::FileName) & 0777, 0604);
    ::umask(umask);
}

void TestBookFile::saveAfterFaultKeepsOldFileInBackup()
{
    // Carl has five lines and only his icon is bad. Reading stops there, so Ann and Bob are all
    // that is kept.
    const QByteArray damaged = AnnLines + BobLines + "junk\r\nCarl\r\ncarl\r\n\r\n\r\n";
    writeAll(BookFile::FileName, damaged);
    BookFile book;
    const BookReadResult result = book.load();
    QCOMPARE(result.fault, BookFault::IconNotANumber);
    QCOMPARE(result.entries, (QList<BookEntry>{Ann, Bob}));

    QVERIFY(book.save(result.entries));
    QCOMPARE(readAll(book.backupPath()), damaged);
    QCOMPARE(readAll(BookFile::FileName), AnnLines + BobLines);

    // The backup holds the damaged book; a second save must not replace it.
    QVERIFY(book.save({Bob}));
    QCOMPARE(readAll(book.backupPath()), damaged);
    QCOMPARE(readAll(BookFile::FileName), BobLines);
}

// The other side of the rule: without a fault the old content is simply replaced, even when the
// new book is empty.
void TestBookFile::saveAfterGoodLoadMakesNoBackup()
{
    writeAll(BookFile::FileName, AnnLines);
    BookFile book;
    QVERIFY(book.load().ok());
    QVERIFY(book.save({}));
    QCOMPARE(readAll(BookFile::FileName), QByteArray()); // an empty book is an empty file
    QVERIFY(!QFile::exists(book.backupPath()));
}

void TestBookFile::hugeInputEndsWithoutCrash()
{
    // One value of a mebibyte.
    const QByteArray longName(1 << 20, 'n');
    // The long name stands on its own line, so it needs no quotes and must come back with its full
    // length.
    const BookReadResult longLine = ParseBook(DecodeBookText("1\r\n" + longName + "\r\nb\r\n\r\n\r\n"));
    QVERIFY(longLine.ok());
    QCOMPARE(longLine.entries.first().name.size(), longName.size());

    // 50 MiB of noise through the real file reader.
    QByteArray noise(50 << 20, Qt::Uninitialized);
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    QRandomGenerator random(20240601);
    // The buffer is filled in words of four bytes. 50 MiB is 52428800 bytes, or 13107200 words
    // with nothing left over, so no byte stays uninitialised.
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    // Ann's lines come first so that there is one good entry to find; the noise behind them must
    // end in a fault and not take her along.
    noise.prepend(AnnLines);
    writeAll(BookFile::FileName, noise);
    // Frees the 50 MiB before the load reads them again from the file.
    noise.clear();
    BookFile book;
    const BookReadResult result = book.load();
    QVERIFY(!result.ok());
    QCOMPARE(result.entries.first(), Ann);
}

// These tests use no widgets, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestBookFile)
#include "tst_bookfile.moc"
