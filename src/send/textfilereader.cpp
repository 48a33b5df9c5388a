#include "textfilereader.h"

#include "sendcontrol.h"

#include "core/codepage.h"

#include <QFileInfo>

#include <cstring>

namespace brindle::send {

namespace {

constexpr qint64 ChunkSize = 64 * 1024;

} // namespace

TextFileReader::TextFileReader(const QString &path) : m_file(path) {}

bool TextFileReader::open()
{
    const QFileInfo info(m_file.fileName());
    if (m_file.fileName().isEmpty() || !info.isFile()) {
        qCWarning(lcSend) << "not a file:" << m_file.fileName();
        return false;
    }
    if (!m_file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSend) << "cannot open" << m_file.fileName() << ":" << m_file.errorString();
        return false;
    }
    return true;
}

bool TextFileReader::fill()
{
    if (m_atEnd)
        return false;
    m_buffer = m_file.read(ChunkSize);
    m_pos = 0;
    if (m_buffer.isEmpty()) {
        m_atEnd = true;
        if (m_file.error() != QFileDevice::NoError) {
            qCWarning(lcSend) << "reading" << m_file.fileName() << "failed:" << m_file.errorString();
            m_failed = true;
        }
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
    return core::DecodeWindows1252(bytes);
}

} // namespace brindle::send
