#include "booktokenizer.h"

namespace brindle::book {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

} // namespace

BookTokenizer::BookTokenizer(QStringView text) : m_text(text) {}

bool BookTokenizer::atEnd() const
{
    return m_pos >= m_text.size() && !m_valueAfterFinalComma;
}

BookTokenizer::Status BookTokenizer::next(QString &value)
{
    value.clear();
    const qsizetype size = m_text.size();
    if (m_pos >= size) {
        if (m_valueAfterFinalComma) {
            m_valueAfterFinalComma = false;
            return Status::Value;
        }
        return Status::EndOfText;
    }

    while (m_pos < size && isBlank(m_text[m_pos]))
        ++m_pos;

    if (m_pos < size && m_text[m_pos] == u'"') {
        const qsizetype start = m_pos + 1;
        const qsizetype close = m_text.indexOf(u'"', start);
        if (close < 0) {
            m_pos = size;
            return Status::UnterminatedQuote;
        }
        value = m_text.sliced(start, close - start).toString();
        m_pos = close + 1;
        // Text after the closing quote belongs to no value; skip it like a comment.
        while (m_pos < size && m_text[m_pos] != u',' && !isLineEnd(m_text[m_pos]))
            ++m_pos;
    } else {
        const qsizetype start = m_pos;
        while (m_pos < size && m_text[m_pos] != u',' && !isLineEnd(m_text[m_pos]))
            ++m_pos;
        qsizetype end = m_pos;
        while (end > start && isBlank(m_text[end - 1]))
            --end;
        value = m_text.sliced(start, end - start).toString();
    }
    consumeTerminator();
    return Status::Value;
}

void BookTokenizer::consumeTerminator()
{
    const qsizetype size = m_text.size();
    if (m_pos >= size)
        return;
    const QChar c = m_text[m_pos++];
    if (c == u',') {
        m_valueAfterFinalComma = m_pos >= size;
    } else if (c == u'\r' && m_pos < size && m_text[m_pos] == u'\n') {
        ++m_pos;
    }
}

} // namespace brindle::book
