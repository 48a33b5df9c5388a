// The address book reader on arbitrary file content, through BookFile::load as the
// address book window uses it. Whatever loads must survive a save and a load unchanged:
// a book that changes by being opened and closed loses contacts bit by bit. And a save
// after a load that stopped at a fault must keep the old file whole in the backup.
#include "fuzzsupport.h"

#include "book/bookfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace brindle::book;
using brindle::fuzz::visible;

namespace {

QString describe(const QList<BookEntry> &entries)
{
    QString out;
    for (const BookEntry &e : entries)
        out += QStringLiteral("{%1 %2 %3 %4 %5}\n")
                   .arg(e.icon)
                   .arg(visible(e.name), visible(e.address), visible(e.email), visible(e.other));
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        brindle::fuzz::fail("cannot read back a file the fuzzer wrote", path);
    return f.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString bookPath = dir.filePath(QStringLiteral("brindlebook.dat"));
    static const QString savedPath = dir.filePath(QStringLiteral("saved.dat"));

    const QByteArray bytes = brindle::fuzz::bytesOf(data, size);
    {
        QFile f(bookPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            brindle::fuzz::fail("cannot write the book file", bookPath);
    }

    BookFile book(bookPath);
    const BookReadResult loaded = book.load();
    FUZZ_CHECK(loaded.fault != BookFault::CannotOpen, bookPath);
    FUZZ_CHECK(readAll(bookPath) == bytes, QStringLiteral("load changed the file"));
    FUZZ_CHECK(book.lastLoadFailed() == !loaded.ok(), QString());
    for (const BookEntry &e : loaded.entries)
        FUZZ_CHECK(e.icon >= 1 && e.icon <= 10, describe({e}));

    // The file path and the in-memory path are one reader.
    const BookReadResult parsed = ParseBook(DecodeBookText(bytes));
    FUZZ_CHECK(parsed.entries == loaded.entries && parsed.fault == loaded.fault,
               describe(parsed.entries) + QStringLiteral("---\n") + describe(loaded.entries));

    QFile::remove(savedPath);
    BookFile saved(savedPath);
    FUZZ_CHECK(saved.save(loaded.entries), savedPath);
    const QByteArray written = readAll(savedPath);
    FUZZ_CHECK(written == FormatBook(loaded.entries), QString());

    const BookReadResult again = BookFile(savedPath).load();
    FUZZ_CHECK(again.ok(), QStringLiteral("a saved book does not load: fault %1\n").arg(int(again.fault)) +
                               QString::fromUtf8(written));
    FUZZ_CHECK(again.entries == loaded.entries,
               describe(loaded.entries) + QStringLiteral("--- came back as\n") + describe(again.entries));

    // A save after a load that stopped early keeps what was not read.
    if (!loaded.ok()) {
        QFile::remove(book.backupPath());
        FUZZ_CHECK(book.save(loaded.entries), bookPath);
        FUZZ_CHECK(readAll(book.backupPath()) == bytes, QStringLiteral("the backup is not the old file"));
        // A book read in the old code page is written back in it; either way it holds
        // the same entries.
        bool legacy = false;
        DecodeBookText(bytes, &legacy);
        const QByteArray rewritten = readAll(bookPath);
        FUZZ_CHECK(legacy || rewritten == written, QString());
        FUZZ_CHECK(ParseBook(DecodeBookText(rewritten)).entries == loaded.entries,
                   QStringLiteral("the rewritten book does not read back"));
    }
    return 0;
}
