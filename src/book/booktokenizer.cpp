/*
 * Splits book text into values, one for each call of next(), with the same code for UTF-16 text
 * and for bytes. The position moves past a value and its terminator, and the value handed out is a
 * view into the text, not a copy.
 */
#include "booktokenizer.h"

namespace brindle::book {

namespace {

char16_t code(QChar c)
{
    return c.unicode();
}

char16_t code(char c)
{
    // Through unsigned char, so that a byte from 0x80 up is not sign-extended where char is
    // signed.
    return static_cast<unsigned char>(c);
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool isLineEnd(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

qsizetype indexOfQuote(QStringView text, qsizetype from)
{
    return text.indexOf(u'"', from);
}

qsizetype indexOfQuote(QByteArrayView text, qsizetype from)
{
    return text.indexOf('"', from);
}

} // namespace

template <typename View> typename BasicBookTokenizer<View>::Status BasicBookTokenizer<View>::next(View &value)
{
    value = View();
    const qsizetype size = m_text.size();
    if (m_pos >= size) {
        // A comma that ends the text still promises a value: "a," gives "a", then one empty value,
        // then EndOfText.
        if (m_valueAfterFinalComma) {
            m_valueAfterFinalComma = false;
            return Status::Value;
        }
        return Status::EndOfText;
    }

    while (m_pos < size && isBlank(code(m_text[m_pos])))
        ++m_pos;

    if (m_pos < size && code(m_text[m_pos]) == u'"') {
        const qsizetype start = m_pos + 1;
        const qsizetype close = indexOfQuote(m_text, start);
        if (close < 0) {
            // Leaves nothing to read, so the next call reports EndOfText.
            m_pos = size;
            return Status::UnterminatedQuote;
        }
        value = m_text.sliced(start, close - start);
        m_pos = close + 1;
        // Text after the closing quote belongs to no value; skip it like a comment.
        while (m_pos < size && code(m_text[m_pos]) != u',' && !isLineEnd(code(m_text[m_pos])))
            ++m_pos;
    } else {
        const qsizetype start = m_pos;
        while (m_pos < size && code(m_text[m_pos]) != u',' && !isLineEnd(code(m_text[m_pos])))
            ++m_pos;
        qsizetype end = m_pos;
        // Blanks are trimmed from unquoted values only; those between quotes are kept.
        while (end > start && isBlank(code(m_text[end - 1])))
            --end;
        value = m_text.sliced(start, end - start);
    }
    consumeTerminator();
    return Status::Value;
}

template <typename View> void BasicBookTokenizer<View>::consumeTerminator()
{
    // CR LF counts as one terminator, otherwise the LF would yield an extra empty value; a lone CR
    // or LF ends a value too.
    const qsizetype size = m_text.size();
    if (m_pos >= size)
        return;
    const char16_t c = code(m_text[m_pos++]);
    if (c == u',') {
        m_valueAfterFinalComma = m_pos >= size;
    } else if (c == u'\r' && m_pos < size && code(m_text[m_pos]) == u'\n') {
        ++m_pos;
    }
}

// The template bodies live here, so both instantiations must be made here for other sources to
// link.
template class BasicBookTokenizer<QStringView>;
template class BasicBookTokenizer<QByteArrayView>;

} // namespace brindle::book
