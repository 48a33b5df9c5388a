#pragma once

#include <QByteArrayView>
#include <QStringView>

namespace brindle::book {

// Splits book file text into values.
//
// A value ends at a comma or at a line end (CR LF, LF or CR). Blanks (spaces and tabs)
// before a value and after an unquoted value are dropped. A value that begins with a
// double quote runs to the next double quote, across commas and line ends; whatever
// stands after the closing quote up to the next comma or line end is ignored. A double
// quote inside an unquoted value is an ordinary character. An empty line, nothing
// between two commas, and nothing between a final comma and the end of the text are
// empty values.
//
// Every character the rules name is ASCII, and UTF-8 puts no ASCII byte inside a longer
// character, so the same rules split decoded text (QStringView) and UTF-8 bytes
// (QByteArrayView) alike; a value is a slice of the text, which the caller converts.
// Each value costs time linear in its length, so a long line or a large binary file is
// read in linear time.
template <typename View> class BasicBookTokenizer final {
public:
    enum class Status {
        Value,            // `value` holds the next value
        EndOfText,        // nothing left to read
        UnterminatedQuote // a quoted value ran to the end of the text without its closing quote
    };

    explicit BasicBookTokenizer(View text) : m_text(text) {}

    // True when no value is left. A book entry may only begin while this is false.
    bool atEnd() const { return m_pos >= m_text.size() && !m_valueAfterFinalComma; }

    Status next(View &value);

private:
    void consumeTerminator();

    View m_text;
    qsizetype m_pos = 0;
    bool m_valueAfterFinalComma = false;
};

extern template class BasicBookTokenizer<QStringView>;
extern template class BasicBookTokenizer<QByteArrayView>;

using BookTokenizer = BasicBookTokenizer<QStringView>;
using BookByteTokenizer = BasicBookTokenizer<QByteArrayView>;

} // namespace brindle::book
