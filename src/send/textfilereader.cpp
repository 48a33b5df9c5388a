#include "textfilereader.h"

#include <QFileInfo>

#include <cstring>

namespace brindle::send {

namespace {

constexpr qint64 ChunkSize = 64 * 1024;

// Windows-1252 at 0x80 to 0x9F; the five unassigned bytes keep their Latin-1 value.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

TextFileReader::TextFileReader(const QString &path) : m_file(path) {}

bool TextFileReader::open()
{
    const QFileInfo info(m_file.fileName());
    if (m_file.fileName().isEmpty() || !info.isFile())
        return false;
    return m_file.open(QIODevice::ReadOnly);
}

bool TextFileReader::fill()
{
    if (m_atEnd)
        return false;
    m_buffer = m_file.read(ChunkSize);
    m_pos = 0;
    if (m_buffer.isEmpty()) {
        m_atEnd = true;
        if (m_file.error() != QFileDevice::NoError)
            m_failed = true;
        return false;
    }
    return true;
}

std::optional<QString> TextFileReader::readLine()
{
    QByteArray line;
    bool any = false; // something of a line was read, even if it is empty so far
    for (;;) {
        if (m_pos >= m_buffer.size() && !fill()) {
            if (m_failed || !any)
                return std::nullopt;
            break;
        }
        if (m_skipLineFeed) {
            m_skipLineFeed = false;
            if (m_buffer.at(m_pos) == '\n') {
                ++m_pos;
                continue;
            }
        }
        const char *data = m_buffer.constData();
        qsizetype end = m_pos;
        while (end < m_buffer.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        line.append(data + m_pos, end - m_pos);
        any = true;
        if (end < m_buffer.size()) {
            m_skipLineFeed = data[end] == '\r';
            m_pos = end + 1;
            break;
        }
        m_pos = end;
    }
    if (m_firstLine) {
        m_firstLine = false;
        if (line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
    }
    return decodeLine(line);
}

TextFileReader::Survey TextFileReader::survey(const QString &path)
{
    Survey survey;
    TextFileReader reader(path);
    if (!reader.open())
        return survey;
    // Line breaks counted the way readLine() splits, without decoding anything: a file of
    // any size is looked over at the speed of reading it.
    bool afterCarriageReturn = false;
    bool lineOpen = false; // bytes after the last break
    while (reader.fill()) {
        const char *data = reader.m_buffer.constData();
        const qsizetype size = reader.m_buffer.size();
        if (!survey.hasNul && std::memchr(data, '\0', static_cast<std::size_t>(size)))
            survey.hasNul = true;
        for (qsizetype i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n') {
                if (!afterCarriageReturn)
                    ++survey.lines;
                afterCarriageReturn = false;
                lineOpen = false;
            } else if (c == '\r') {
                ++survey.lines;
                afterCarriageReturn = true;
                lineOpen = false;
            } else {
                afterCarriageReturn = false;
                lineOpen = true;
            }
        }
    }
    if (lineOpen)
        ++survey.lines;
    survey.readable = !reader.failed();
    return survey;
}

QString TextFileReader::decodeLine(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    // Valid UTF-8 is the only input that survives the round trip unchanged.
    if (text.toUtf8() == bytes)
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        text += QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

} // namespace brindle::send
