#include "textfilereader.h"

#include "sendcontrol.h"
#include "uncommoncharacters.h"

#include "core/codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "core/posixfile.h"

namespace brindle::send {

namespace {

// Bytes read from the file at a time.
constexpr qsizetype ReadBytes = 64 * 1024;
// How far the characters to announce before typing are looked for, and how many are
// more than any keyboard has room for.
constexpr qint64 HeadBytes = 1 << 20;
constexpr std::size_t HeadCharactersEnough = 4096;

enum class Encoding {
    Legacy, // UTF-8 line by line, else Windows-1252
    Utf8,
    Utf16LE,
    Utf16BE,
};

// Whether bytes fed in turn are well-formed UTF-8, as the Unicode standard defines it (no
// overlong forms, no surrogates, nothing above U+10FFFF): the bytes QString::fromUtf8
// gives back unchanged through toUtf8().
class Utf8Check final {
public:
    void feed(QByteArrayView bytes)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        const auto *end = p + bytes.size();
        while (m_ok && p < end) {
            const unsigned char c = *p++;
            if (m_need == 0) {
                if (c < 0x80)
                    continue;
                if (c >= 0xC2 && c <= 0xDF)
                    expect(1, 0x80, 0xBF);
                else if (c == 0xE0)
                    expect(2, 0xA0, 0xBF);
                else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
                    expect(2, 0x80, 0xBF);
                else if (c == 0xED)
                    expect(2, 0x80, 0x9F);
                else if (c == 0xF0)
                    expect(3, 0x90, 0xBF);
                else if (c >= 0xF1 && c <= 0xF3)
                    expect(3, 0x80, 0xBF);
                else if (c == 0xF4)
                    expect(3, 0x80, 0x8F);
                else
                    m_ok = false;
            } else if (c < m_low || c > m_high) {
                m_ok = false;
            } else {
                expect(m_need - 1, 0x80, 0xBF);
            }
        }
    }
    // Nothing wrong so far (a character may still be open).
    bool ok() const { return m_ok; }
    // All of it is valid, with no character left open.
    bool valid() const { return m_ok && m_need == 0; }

    static bool isValid(QByteArrayView bytes)
    {
        Utf8Check check;
        check.feed(bytes);
        return check.valid();
    }

private:
    void expect(int need, unsigned char low, unsigned char high)
    {
        m_need = need;
        m_low = low;
        m_high = high;
    }

    bool m_ok = true;
    int m_need = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
};

QString decodeUtf8(QByteArrayView bytes)
{
    // A byte order mark inside the text, at the start of a line or a piece included, is a
    // character like any other: QString::fromUtf8 would drop it there.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// The most of `bytes`'s first `want` that ends between two characters: a character whose
// first byte is among the last three and that runs on past `want` is left out.
qsizetype utf8Cut(QByteArrayView bytes, qsizetype want)
{
    for (qsizetype back = 1; back <= 3 && back <= want; ++back) {
        const auto c = static_cast<unsigned char>(bytes[want - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? want - back : want;
    }
    return want;
}

// The file's text as bytes, read from an offset of its own (several read the one open
// file): the file's own bytes, or for UTF-16 the same text in UTF-8. It ends where the
// file ended when it was opened: what a writer adds meanwhile is not read, and a file
// that comes to an end before that has been cut short.
class ByteSource final {
public:
    ByteSource(int fd, qint64 start, qint64 end, Encoding encoding)
        : m_fd(fd), m_offset(start), m_endAt(end), m_encoding(encoding)
    {
        m_raw.resize(ReadBytes);
    }

    // The next bytes; empty at the end of the file or on a read error.
    QByteArrayView next()
    {
        while (!m_end) {
            const qsizetype n = readRaw();
            if (n < 0) {
                qCWarning(lcSend) << "reading a file failed:" << std::strerror(errno);
                m_failed = m_end = true;
                return {};
            }
            if (n == 0 && m_offset < m_endAt) {
                qCWarning(lcSend) << "the file got shorter while it was read: it ends at byte" << m_offset
                                  << "of" << m_endAt;
                m_failed = m_end = m_shrank = true;
                return {};
            }
            if (m_encoding != Encoding::Utf16LE && m_encoding != Encoding::Utf16BE) {
                if (n == 0)
                    m_end = true;
                return QByteArrayView(m_raw.constData(), n);
            }
            m_out = fromUtf16(n);
            if (!m_out.isEmpty())
                return m_out;
        }
        return {};
    }

    bool failed() const { return m_failed; }
    bool shrank() const { return m_shrank; }

    // Whether the file goes on past the end it had when opened with more of a line: the
    // last line there was still being written, and is not whole.
    bool lineGoesOnPastEnd() const
    {
        char next[2] = {};
        ssize_t got;
        do
            got = ::pread(m_fd, next, sizeof next, m_endAt);
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return false;
        if (m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE) {
            if (got < 2)
                return true; // half a character: more of the line is under way
            const QChar c = unit(next[0], next[1]);
            return c != u'\n' && c != u'\r';
        }
        return next[0] != '\n' && next[0] != '\r';
    }

private:
    qsizetype readRaw()
    {
        const qint64 left = m_endAt - m_offset;
        if (left <= 0)
            return 0;
        const auto want = static_cast<size_t>(std::min<qint64>(ReadBytes, left));
        for (;;) {
            const ssize_t n = ::pread(m_fd, m_raw.data(), want, m_offset);
            if (n >= 0) {
                m_offset += n;
                return n;
            }
            if (errno != EINTR)
                return -1;
        }
    }

    QChar unit(char first, char second) const
    {
        const auto a = static_cast<unsigned char>(first);
        const auto b = static_cast<unsigned char>(second);
        return QChar(m_encoding == Encoding::Utf16LE ? char16_t(a | b << 8) : char16_t(a << 8 | b));
    }

    // The UTF-8 of the `n` bytes just read. A byte left over from an odd count, and the
    // first half of a surrogate pair, wait for the next read.
    QByteArray fromUtf16(qsizetype n)
    {
        const char *raw = m_raw.constData();
        QString units;
        units.reserve(n / 2 + 2);
        if (m_high) {
            units += QChar(m_high);
            m_high = 0;
        }
        qsizetype i = 0;
        if (m_hasOdd && n > 0) {
            units += unit(m_odd, raw[0]);
            m_hasOdd = false;
            i = 1;
        }
        for (; i + 1 < n; i += 2)
            units += unit(raw[i], raw[i + 1]);
        if (i < n) {
            m_odd = raw[i];
            m_hasOdd = true;
        }
        if (n == 0) {
            m_end = true;
            if (m_hasOdd) // half a character at the very end
                units += QChar(QChar::ReplacementCharacter);
        } else if (!units.isEmpty() && units.back().isHighSurrogate()) {
            m_high = units.back().unicode();
            units.chop(1);
        }
        return units.toUtf8();
    }

    int m_fd;
    qint64 m_offset;
    qint64 m_endAt;
    Encoding m_encoding;
    QByteArray m_raw;
    QByteArray m_out;
    bool m_end = false;
    bool m_failed = false;
    bool m_shrank = false;
    char m_odd = 0;
    bool m_hasOdd = false;
    char16_t m_high = 0;
};

// A line longer than a piece, as the survey found it: where it starts in the text's
// bytes, how long it is, and whether it is UTF-8 (what decides a file without a byte
// order mark).
struct LongLine final {
    qint64 start = 0;
    qint64 length = 0;
    bool utf8 = true;
};

// Splits the text into pieces of lines, decoded.
class PieceReader final {
public:
    PieceReader(int fd, qint64 start, qint64 end, Encoding encoding, const std::vector<LongLine> &longLines)
        : m_source(fd, start, end, encoding), m_encoding(encoding), m_longLines(longLines)
    {
    }

    std::optional<TextFileReader::Piece> next()
    {
        constexpr qsizetype PieceBytes = TextFileReader::PieceBytes;
        for (;;) {
            if (m_pos >= m_chunk.size()) {
                if (m_atEnd)
                    return std::nullopt;
                m_chunkStart += m_chunk.size();
                m_chunk = m_source.next();
                m_pos = 0;
                if (m_chunk.isEmpty()) {
                    m_atEnd = true;
                    // The last line, without a break of its own. One cut short, or still
                    // being written past the end, is no line to send; one already under
                    // way (a long one) ends as it can.
                    if (m_source.failed() || m_line.isEmpty())
                        return std::nullopt;
                    if (m_lineDone == 0 && m_source.lineGoesOnPastEnd()) {
                        qCWarning(lcSend) << "the last line was still being written; it is left out";
                        return std::nullopt;
                    }
                    return give(m_line.size(), true);
                }
            }
            if (m_skipLineFeed) {
                m_skipLineFeed = false;
                if (m_chunk[m_pos] == '\n') {
                    ++m_pos;
                    continue;
                }
            }
            // No more than one byte past a piece is gathered before a piece is given.
            const char *data = m_chunk.data();
            const qsizetype scanEnd = std::min(m_chunk.size(), m_pos + (PieceBytes + 1 - m_line.size()));
            qsizetype end = m_pos;
            while (end < scanEnd && data[end] != '\n' && data[end] != '\r')
                ++end;
            if (end > m_pos && m_line.isEmpty() && m_lineDone == 0)
                m_lineStart = m_chunkStart + m_pos;
            m_line.append(data + m_pos, end - m_pos);
            if (end < scanEnd) {
                m_skipLineFeed = data[end] == '\r';
                m_pos = end + 1;
                return give(m_line.size(), true);
            }
            m_pos = end;
            if (m_line.size() > PieceBytes)
                return give(PieceBytes, false);
        }
    }

    // Bytes of the text before the first one not given yet.
    qint64 position() const { return m_chunkStart + m_pos - m_line.size(); }
    bool failed() const { return m_source.failed(); }
    bool shrank() const { return m_source.shrank(); }

private:
    // The first `bytes` of the line gathered (fewer when that would split a character).
    TextFileReader::Piece give(qsizetype bytes, bool lineEnd)
    {
        const bool longLine = !lineEnd || m_lineDone > 0;
        if (longLine)
            lookUpLongLine();
        bool utf8 = true;
        if (m_encoding == Encoding::Legacy)
            utf8 = longLine ? *m_lineUtf8 : Utf8Check::isValid(m_line);
        const qsizetype take = !lineEnd && utf8 ? utf8Cut(m_line, bytes) : bytes;
        const QByteArrayView taken = QByteArrayView(m_line).first(take);
        TextFileReader::Piece piece;
        piece.text = utf8 ? decodeUtf8(taken) : core::DecodeWindows1252(taken);
        piece.lineEnd = lineEnd;
        m_lineDone += take;
        piece.lineDone = m_lineDone;
        piece.lineBytes = longLine ? m_lineBytes : 0;
        m_line.remove(0, take);
        if (lineEnd) {
            m_lineDone = 0;
            m_lineBytes = 0;
            m_lineUtf8.reset();
        }
        return piece;
    }

    // What the survey found of a line too long to hold whole: its length, and which
    // encoding it is in.
    void lookUpLongLine()
    {
        if (m_lineUtf8)
            return;
        while (m_nextLong < m_longLines.size() && m_longLines[m_nextLong].start < m_lineStart)
            ++m_nextLong;
        if (m_nextLong < m_longLines.size() && m_longLines[m_nextLong].start == m_lineStart) {
            const LongLine &line = m_longLines[m_nextLong];
            m_lineUtf8 = line.utf8;
            m_lineBytes = line.length;
        } else {
            // The file changed since it was looked over: the line's first piece decides.
            qCWarning(lcSend) << "a long line the survey did not see, at byte" << m_lineStart;
            Utf8Check check;
            check.feed(m_line);
            m_lineUtf8 = check.ok();
        }
    }

    ByteSource m_source;
    Encoding m_encoding;
    const std::vector<LongLine> &m_longLines;
    std::size_t m_nextLong = 0;
    QByteArrayView m_chunk;
    qsizetype m_pos = 0;
    qint64 m_chunkStart = 0; // where m_chunk starts in the text's bytes
    QByteArray m_line;       // bytes of the current line not given yet
    qint64 m_lineStart = 0;  // where the current line's first byte is
    qint64 m_lineDone = 0;   // bytes of the current line given
    qint64 m_lineBytes = 0;
    std::optional<bool> m_lineUtf8;
    bool m_skipLineFeed = false;
    bool m_atEnd = false;
};

} // namespace

struct TextFileReader::Private {
    QString path;
    int fd = -1;
    Encoding encoding = Encoding::Legacy;
    qint64 start = 0; // past the byte order mark
    qint64 end = 0;   // where the file ended when it was opened

    // The survey.
    std::optional<ByteSource> surveySource;
    qint64 surveyOffset = 0;
    bool afterCarriageReturn = false;
    qint64 lineStart = 0;
    qint64 lineLength = 0;
    Utf8Check lineCheck;
    bool scanned = false;
    bool surveyed = false;
    bool surveyFailed = false;
    bool surveyShrank = false;
    bool hasNul = false;
    qint64 lines = 0;
    std::vector<LongLine> longLines;
    std::u32string headCharacters;

    std::optional<PieceReader> reader;

    void endLine()
    {
        ++lines;
        if (lineLength > PieceBytes)
            longLines.push_back({lineStart, lineLength, lineCheck.valid()});
        lineLength = 0;
        lineCheck = Utf8Check();
    }

    // Line breaks counted the way the pieces split, without decoding anything.
    void scan(QByteArrayView chunk)
    {
        const char *data = chunk.data();
        const qsizetype size = chunk.size();
        qsizetype i = 0;
        while (i < size) {
            if (afterCarriageReturn) {
                afterCarriageReturn = false;
                if (data[i] == '\n') {
                    ++i;
                    continue;
                }
            }
            qsizetype end = i;
            while (end < size && data[end] != '\n' && data[end] != '\r')
                ++end;
            if (end > i) {
                if (lineLength == 0)
                    lineStart = surveyOffset + i;
                lineLength += end - i;
                if (encoding == Encoding::Legacy)
                    lineCheck.feed(QByteArrayView(data + i, end - i));
            }
            if (end < size) {
                endLine();
                afterCarriageReturn = data[end] == '\r';
                i = end + 1;
            } else {
                i = end;
            }
        }
        surveyOffset += size;
    }

    void readHead()
    {
        PieceReader head(fd, start, end, encoding, longLines);
        UncommonCharacters uncommon;
        while (head.position() < HeadBytes && uncommon.found().size() < HeadCharactersEnough) {
            const std::optional<Piece> piece = head.next();
            if (!piece)
                break;
            uncommon.add(piece->text);
        }
        if (head.failed())
            surveyFailed = true;
        if (head.shrank())
            surveyShrank = true;
        headCharacters = uncommon.found();
    }
};

TextFileReader::TextFileReader(const QString &path) : m_d(std::make_unique<Private>())
{
    m_d->path = path;
}

TextFileReader::~TextFileReader()
{
    m_d->reader.reset();
    if (m_d->fd >= 0)
        ::close(m_d->fd);
}

TextFileReader::OpenResult TextFileReader::open()
{
    Private &d = *m_d;
    if (d.path.isEmpty()) {
        qCWarning(lcSend) << "no file named";
        return OpenResult::Failed;
    }
    // Without waiting: opening a pipe would wait for a writer. The type is asked of what
    // was opened, not of the path, which may name something else by now.
    const QByteArray native = QFile::encodeName(d.path);
    d.fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (d.fd < 0) {
        const int error = errno;
        qCWarning(lcSend) << "cannot open" << d.path << ":" << std::strerror(error);
        // A socket; or on Windows, which opens no folder, a folder.
        return error == ENXIO || QFileInfo(d.path).isDir() ? OpenResult::NotAFile : OpenResult::Failed;
    }
    struct stat info {};
    if (::fstat(d.fd, &info) != 0) {
        qCWarning(lcSend) << "cannot look at" << d.path << ":" << std::strerror(errno);
        return OpenResult::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        qCWarning(lcSend) << "not a regular file:" << d.path;
        return OpenResult::NotAFile;
    }
    // The file is typed to the end it has now: a log that a program goes on writing to
    // would otherwise be typed for as long as it writes.
    d.end = info.st_size;
    // A regular file after all: its reads may wait for the disk like any other.
    const int flags = ::fcntl(d.fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(d.fd, F_SETFL, flags & ~O_NONBLOCK);

    char mark[3] = {};
    ssize_t got;
    do
        got = ::pread(d.fd, mark, sizeof mark, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        qCWarning(lcSend) << "reading" << d.path << "failed:" << std::strerror(errno);
        return OpenResult::Failed;
    }
    const QByteArrayView head(mark, got);
    if (head.startsWith("\xEF\xBB\xBF")) {
        d.encoding = Encoding::Utf8;
        d.start = 3;
    } else if (head.startsWith("\xFF\xFE")) {
        d.encoding = Encoding::Utf16LE;
        d.start = 2;
    } else if (head.startsWith("\xFE\xFF")) {
        d.encoding = Encoding::Utf16BE;
        d.start = 2;
    }
    d.surveySource.emplace(d.fd, d.start, d.end, d.encoding);
    return OpenResult::Opened;
}

bool TextFileReader::survey(qint64 budget)
{
    Private &d = *m_d;
    if (d.surveyed)
        return true;
    if (!d.surveySource) { // never opened
        d.surveyed = d.surveyFailed = true;
        return true;
    }
    while (!d.scanned && budget > 0) {
        const QByteArrayView chunk = d.surveySource->next();
        if (chunk.isEmpty()) {
            if (d.lineLength > 0)
                d.endLine();
            d.scanned = true;
            d.surveyFailed = d.surveySource->failed();
            d.surveyShrank = d.surveySource->shrank();
            break;
        }
        budget -= chunk.size();
        if (std::memchr(chunk.data(), '\0', static_cast<std::size_t>(chunk.size()))) {
            // No text: nothing more to learn of it.
            d.hasNul = true;
            d.surveyed = true;
            return true;
        }
        d.scan(chunk);
    }
    if (!d.scanned)
        return false;
    d.surveySource.reset();
    if (!d.surveyFailed)
        d.readHead();
    d.surveyed = true;
    return true;
}

bool TextFileReader::hasNul() const
{
    return m_d->hasNul;
}

qint64 TextFileReader::lines() const
{
    return m_d->lines;
}

const std::u32string &TextFileReader::headCharacters() const
{
    return m_d->headCharacters;
}

std::optional<TextFileReader::Piece> TextFileReader::readPiece()
{
    Private &d = *m_d;
    while (!survey(std::numeric_limits<qint64>::max())) {
    }
    if (d.surveyFailed || d.hasNul)
        return std::nullopt;
    if (!d.reader)
        d.reader.emplace(d.fd, d.start, d.end, d.encoding, d.longLines);
    std::optional<Piece> piece = d.reader->next();
    if (!piece && d.reader->failed())
        qCWarning(lcSend) << "reading" << d.path << "failed";
    return piece;
}

bool TextFileReader::failed() const
{
    return m_d->surveyFailed || (m_d->reader && m_d->reader->failed());
}

bool TextFileReader::shrank() const
{
    return m_d->surveyShrank || (m_d->reader && m_d->reader->shrank());
}

} // namespace brindle::send
