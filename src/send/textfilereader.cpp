#include "textfilereader.h"

#include "core/codepage.h"

#include <QFileInfo>

namespace brindle::send {

namespace {

constexpr qint64 ChunkSize = 64 * 1024;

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

QString TextFileReader::decodeLine(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    // Valid UTF-8 is the only input that survives the round trip unchanged.
    if (text.toUtf8() == bytes)
        return text;
    return core::DecodeWindows1252(bytes);
}

} // namespace brindle::send
