/*
 * Converts between Windows-1252 bytes and UTF-16 text through one table, indexed to decode and
 * searched to encode. Writing a file's text tries this encoding first and turns to UTF-8 when a
 * character does not fit or the bytes would be misread.
 */
#include "codepage.h"

#include <QUtf8StringView>

namespace brindle::core {

namespace {

// What the bytes 0x80 to 0x9F stand for.
constexpr char16_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QString DecodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char ch : bytes) {
        // Where char is signed, byte 0x80 would be negative and index outside the table; unsigned,
        // it takes High[0], U+20AC.
        const auto b = static_cast<unsigned char>(ch);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? High[b - 0x80] : char16_t(b));
    }
    return text;
}

std::optional<QByteArray> EncodeWindows1252(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.append(char(u));
            continue;
        }
        int found = -1;
        for (int i = 0; i < 32 && found < 0; ++i)
            if (High[i] == u)
                found = i;
        // U+0080 ends here: byte 0x80 already means U+20AC.
        if (found < 0)
            return std::nullopt;
        bytes.append(char(0x80 + found));
    }
    return bytes;
}

QByteArray EncodeLikeWindows1252File(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::optional<QByteArray> old = EncodeWindows1252(text);
    // A lone U+00E9 gives byte E9, which is not valid UTF-8, so it stays; U+00C3 U+00A9 gives C3
    // A9, which would read back as U+00E9, so UTF-8 is used. Plain ASCII is the same in both.
    if (!old || (*old != utf8 && QUtf8StringView(*old).isValidUtf8()))
        return utf8;
    return *old;
}

} // namespace brindle::core
