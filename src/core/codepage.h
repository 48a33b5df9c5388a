#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace brindle::core {

// Windows-1252, the code page older text files and address books are mostly written in.
// The five bytes it leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their Latin-1
// value, so every byte has its own character and decoding then encoding gives the same
// bytes back.
QString DecodeWindows1252(QByteArrayView bytes);

// The bytes of `text` in Windows-1252; nothing when a character has no byte there.
std::optional<QByteArray> EncodeWindows1252(QStringView text);

} // namespace brindle::core
