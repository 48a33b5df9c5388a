#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

class QIODevice;

namespace brindle::core {

// The text form of the settings file: "[Section]" lines and "Key=value" lines.
//
// Qt's own INI reader turns an unquoted value holding a comma into a list and reads
// backslashes as escapes, so a macro or a path written by hand would come back changed.
// Here an unquoted value is taken literally (blanks around it trimmed); a value in double
// quotes may carry the escapes \\ \" \n \r \t and keeps its blanks. The writer quotes only
// what would not read back literally.
namespace ini {

using Map = QMap<QString, QVariant>; // "Section/Key" -> text

QString EncodeValue(const QString &text);
QString DecodeValue(QStringView raw);

// The file's text: UTF-8 (one byte order mark dropped), or, when the bytes are not valid
// UTF-8, Windows-1252 as a whole (a file of an older writer or a legacy editor), which
// `legacy` then says.
QString DecodeText(const QByteArray &bytes, bool *legacy = nullptr);

// Never fails: lines that are not sections, keys or comments are skipped.
Map Parse(const QByteArray &bytes, bool *legacy = nullptr);
// UTF-8; for a file that was `legacy`, Windows-1252 again where every character fits.
QByteArray Serialize(const Map &map, bool legacy = false);

// The settings store's reader and writer: a file read as legacy is written back so.
bool Read(QIODevice &device, Map &map);
bool Write(QIODevice &device, const Map &map);

} // namespace ini
} // namespace brindle::core
