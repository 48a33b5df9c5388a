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

// A text read from a file that was not valid UTF-8, written back so that it reads back
// the same: in Windows-1252 when every character has a byte there, so that an older
// program sharing the file still reads it and an unchanged file keeps its bytes; in
// UTF-8 when a character has none, or when the Windows-1252 bytes would happen to be
// valid UTF-8 of another meaning (a reader tries UTF-8 first).
QByteArray EncodeLikeWindows1252File(QStringView text);

} // namespace brindle::core
