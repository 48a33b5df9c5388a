#include "bookfile.h"

#include "booktokenizer.h"

#include "core/codepage.h"
#include "core/safefile.h"

#include <QDir>
#include <QStringDecoder>
#include <QUtf8StringView>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace brindle::book {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Entries of five values each, until the end of the text or the first fault; each value
// becomes a string through `toString`. `lines` (the text's line feeds) sizes the list
// once for a book of one value a line, instead of growing it, and copying it, as it
// fills.
template <typename View, typename ToString>
BookReadResult parseEntries(View text, qsizetype lines, ToString toString)
{
    using Status = typename BasicBookTokenizer<View>::Status;
    BookReadResult result;
    result.entries.reserve(lines / 5 + 1);
    BasicBookTokenizer<View> tokenizer(text);
    View values[5];
    while (!tokenizer.atEnd()) {
        for (int i = 0; i < 5; ++i) {
            switch (tokenizer.next(values[i])) {
            case Status::Value:
                break;
            case Status::EndOfText:
                result.fault = BookFault::EndOfFileInEntry;
                return result;
            case Status::UnterminatedQuote:
                result.fault = BookFault::UnterminatedQuote;
                return result;
            }
        }
        const std::optional<qint16> icon = IconFromValue(toString(values[0]));
        if (!icon) {
            result.fault = BookFault::IconNotANumber;
            return result;
        }
        result.entries.append(BookEntry{*icon, toString(values[1]), toString(values[2]), toString(values[3]),
                                        toString(values[4])});
    }
    return result;
}

constexpr QByteArrayView ByteOrderMark("\xEF\xBB\xBF");

bool isAscii(QByteArrayView text)
{
    qsizetype i = 0;
    std::uint64_t any = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t block;
        std::memcpy(&block, text.data() + i, sizeof block);
        any |= block;
    }
    for (; i < text.size(); ++i)
        any |= static_cast<unsigned char>(text[i]);
    return (any & 0x8080808080808080u) == 0;
}

qsizetype countLineFeeds(QByteArrayView text)
{
    // Counted a byte wide in runs of up to 255, which the compiler turns into 16 bytes a
    // step; a wider count costs five times as many instructions.
    qsizetype count = 0;
    for (qsizetype from = 0; from < text.size(); from += 255) {
        std::uint8_t run = 0;
        for (const char c : text.sliced(from, qMin<qsizetype>(255, text.size() - from)))
            run += c == '\n';
        count += run;
    }
    return count;
}

// The file's bytes as DecodeBookText and ParseBook read them, without the decoded copy
// of the whole text (twice the size of a UTF-8 book): valid UTF-8 splits into values at
// the same places as its decoded text, so each value is decoded on its own.
BookReadResult parseBookBytes(const QByteArray &bytes, bool *legacy)
{
    QByteArrayView text(bytes);
    // Not UTF-8 (the old code page, or a last character cut short, which the decoder
    // drops): read as a whole, as before.
    if (!QUtf8StringView(text).isValidUtf8())
        return ParseBook(DecodeBookText(bytes, legacy));
    if (legacy)
        *legacy = false;
    // The decoder drops a byte-order mark at the start of the file and nowhere else.
    if (text.startsWith(ByteOrderMark))
        text = text.sliced(ByteOrderMark.size());
    QStringDecoder keepingMarks(QStringDecoder::Utf8,
                                QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const auto toString = [&keepingMarks](QByteArrayView value) -> QString {
        // Most values are ASCII, which converts fastest, and at its exact size, as Latin-1.
        if (isAscii(value))
            return QString::fromLatin1(value);
        // QString::fromUtf8 drops a leading byte-order mark.
        if (value.startsWith(ByteOrderMark))
            return keepingMarks.decode(value);
        return QString::fromUtf8(value);
    };
    return parseEntries(text, countLineFeeds(text), toString);
}

} // namespace

std::optional<qint16> IconFromValue(const QString &value)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return qint16(1);
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || std::isnan(number))
        return std::nullopt;
    if (number != std::floor(number) || number < 1 || number > 10)
        return qint16(1);
    return qint16(number);
}

QString DecodeBookText(const QByteArray &bytes, bool *legacy)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    const bool old = utf8.hasError();
    if (legacy)
        *legacy = old;
    return old ? core::DecodeWindows1252(bytes) : text;
}

BookReadResult ParseBook(QStringView text)
{
    return parseEntries(text, text.count(u'\n'), [](QStringView value) { return value.toString(); });
}

QString FormatBookText(const QString &text)
{
    if (text.isEmpty())
        return text;
    const bool needsQuotes = text.contains(u',') || text.contains(u'\r') || text.contains(u'\n') ||
                             isBlank(text.front()) || isBlank(text.back()) || text.front() == u'"';
    if (!needsQuotes)
        return text;
    QString inner = text;
    inner.replace(u'"', u'\'');
    return u'"' + inner + u'"';
}

QByteArray FormatBook(const QList<BookEntry> &entries)
{
    static const QString lineEnd = QStringLiteral("\r\n");
    QString out;
    for (const BookEntry &entry : entries) {
        out += u' ' + QString::number(entry.icon) + u' ' + lineEnd;
        out += FormatBookText(entry.name) + lineEnd;
        out += FormatBookText(entry.address) + lineEnd;
        out += FormatBookText(entry.email) + lineEnd;
        out += FormatBookText(entry.other) + lineEnd;
    }
    return out.toUtf8();
}

QList<BookEntry> BuiltinEntries()
{
    return {
        BookEntry{8, QStringLiteral("The Brindle Deck Team"), QStringLiteral("team@brindledeck.example"),
                  QStringLiteral("team@brindledeck.example"), QStringLiteral("The creator of BrindleDeck")},
        BookEntry{9, QStringLiteral("Brindle Deck Support"), QStringLiteral("support@brindledeck.example"),
                  QStringLiteral("support@brindledeck.example"), QStringLiteral("BrindleDeck Tech Support")},
        BookEntry{1, QStringLiteral("PowWow Support"), QStringLiteral("support@powwow.example"),
                  QStringLiteral("support@powwow.example"), QStringLiteral("PowWow Tech Support")},
    };
}

QString BookFile::DefaultPath()
{
    return QDir::current().filePath(FileName);
}

BookFile::BookFile(QString path) : m_path(std::move(path)) {}

BookReadResult BookFile::load()
{
    BookReadResult result;
    m_lastLoadFailed = true;
    m_legacy = false;
    m_readOnlyReason = core::ForeignLinkReason(m_path);
    m_loadError.clear();
    core::RegularFileRead read = core::ReadRegularFile(m_path);
    QString notCreated;
    if (read.status == core::RegularFileRead::Status::Missing) {
        // Made only when nothing is there: if another program created it meanwhile, it is
        // read, not replaced.
        if (!core::CreatePrivateFile(m_path))
            notCreated = qt_error_string(errno);
        read = core::ReadRegularFile(m_path);
    }
    // Still missing: it could not be created (a read-only folder), a book that cannot be
    // opened like any other.
    if (!read.ok()) {
        result.fault = BookFault::CannotOpen;
        switch (read.status) {
        case core::RegularFileRead::Status::Missing:
            m_loadError = QStringLiteral("is not there and could not be created: %1").arg(notCreated);
            break;
        case core::RegularFileRead::Status::NotAFile:
            m_loadError = QStringLiteral("is not a regular file and is not read");
            break;
        default:
            m_loadError = read.error.isEmpty() ? QStringLiteral("could not be read")
                                               : QStringLiteral("could not be read: %1").arg(read.error);
            break;
        }
        return result;
    }
    result = parseBookBytes(read.bytes, &m_legacy);
    m_lastLoadFailed = !result.ok();
    return result;
}

bool BookFile::backUpOldFile()
{
    const core::RegularFileRead old = core::ReadRegularFile(m_path);
    if (old.status == core::RegularFileRead::Status::Missing)
        return true; // nothing there that the save could destroy
    if (!old.ok()) {
        m_error = old.error;
        return false;
    }
    // A copy of the book is as private as a new book, whatever a former copy allowed.
    return core::ReplaceFile(backupPath(), old.bytes, m_error, true);
}

QByteArray BookFile::bytesFor(const QList<BookEntry> &entries) const
{
    const QByteArray utf8 = FormatBook(entries);
    return m_legacy ? core::EncodeLikeWindows1252File(QString::fromUtf8(utf8)) : utf8;
}

bool BookFile::save(const QList<BookEntry> &entries)
{
    m_error.clear();
    // Checked again now: a link may have been put in the book's place since the load.
    for (const QString &path : {m_path, backupPath()}) {
        const QString foreign = core::ForeignLinkReason(path);
        if (!foreign.isEmpty()) {
            m_error = foreign;
            return false;
        }
    }
    if (m_lastLoadFailed) {
        if (!backUpOldFile())
            return false;
        // The old content is safe in the backup; a later save must not replace that
        // backup with what this one writes.
        m_lastLoadFailed = false;
    }
    return core::ReplaceFile(m_path, bytesFor(entries), m_error);
}

} // namespace brindle::book
