#pragma once

#include "bookentry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace brindle::book {

// Why a load stopped early. The entries read before the fault are kept.
enum class BookFault {
    None,
    CannotOpen,        // the file could not be created or read
    IconNotANumber,    // an entry's first value is no number at all
    EndOfFileInEntry,  // the file ended after an entry's first value but before its fifth
    UnterminatedQuote, // a quoted value ran to the end of the file
};

struct BookReadResult final {
    QList<BookEntry> entries;
    BookFault fault = BookFault::None;
    bool ok() const { return fault == BookFault::None; }
};

// The icon that an icon value stands for: anything but a whole number from 1 to 10,
// the empty value included, gives 1. No value when it is not a number at all.
std::optional<qint16> IconFromValue(const QString &value);

// The book is written as UTF-8. A file that is not valid UTF-8 comes from an older
// writer that used the ANSI code page; it is read as Windows-1252 as a whole, so no byte
// is ever lost or replaced, and `legacy` (when given) says so.
QString DecodeBookText(const QByteArray &bytes, bool *legacy = nullptr);

// Entries of five values each, until the end of the text or the first fault.
BookReadResult ParseBook(QStringView text);

// A text as it is written on its line: between double quotes when it holds a comma or
// a line break, begins or ends with a blank, or begins with a double quote; unchanged
// otherwise. A double quote cannot stand inside a quoted text, so one there becomes an
// apostrophe rather than cut the text short and shift every later value.
QString FormatBookText(const QString &text);

// The whole file: five CR LF terminated lines per entry; no entries, no bytes.
QByteArray FormatBook(const QList<BookEntry> &entries);

// The three entries an empty book starts with.
QList<BookEntry> BuiltinEntries();

// The book file "brindlebook.dat" on disk.
class BookFile final {
public:
    static inline const QString FileName = QStringLiteral("brindlebook.dat");

    // brindlebook.dat in the current working directory.
    static QString DefaultPath();

    explicit BookFile(QString path = DefaultPath());

    const QString &path() const { return m_path; }
    QString backupPath() const { return m_path + QStringLiteral(".bak"); }

    // Reads the file, opening it for reading only: a book in a read-only file or folder
    // reads as any other. A missing file is created empty, for the user alone; one that
    // cannot be created (a read-only folder) is a book that cannot be opened, and so is
    // something that is not a regular file (a FIFO, a device), which is never read.
    BookReadResult load();

    // Replaces the file atomically with `entries`. When the last load stopped at a fault,
    // the list lacks what was not read, so the old file is first copied whole to the
    // backup; if that copy cannot be made the old file is left alone. False when nothing
    // was written; errorString() then says why. A book that was read in the old code page
    // is written back in it as long as every character has a byte there, so an older
    // program sharing the file still reads it and an unchanged book keeps its bytes.
    // Nothing is written through a link another user owns or into another user's file
    // that a link leads to, for the book or its backup.
    bool save(const QList<BookEntry> &entries);

    // Why the book must not be written though the user might be allowed to (a link of
    // another user's in its place, or one to another user's file), as the last load found
    // it; empty when nothing stands against it. Such a book is for reading only.
    const QString &readOnlyReason() const { return m_readOnlyReason; }

    bool lastLoadFailed() const { return m_lastLoadFailed; }
    // Why the last load found no book it could open, as a log says it ("could not be
    // created: Permission denied"); empty when it opened one.
    const QString &loadError() const { return m_loadError; }
    const QString &errorString() const { return m_error; }

private:
    bool backUpOldFile();
    QByteArray bytesFor(const QList<BookEntry> &entries) const;

    QString m_path;
    bool m_lastLoadFailed = false;
    bool m_legacy = false; // read in the old code page
    QString m_error;
    QString m_loadError;
    QString m_readOnlyReason;
};

} // namespace brindle::book
