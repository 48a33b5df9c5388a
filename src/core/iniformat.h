#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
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

// The longest value a file may hold, as written. No setting needs more, and a longer one
// (a damaged file, a paste gone wrong) would cost the bar seconds and gigabytes to show:
// it is not read, and its line is kept in the file as it is.
inline constexpr qsizetype MaxValueChars = 1 << 20;

QString EncodeValue(const QString &text);
QString DecodeValue(QStringView raw);

// The file's text: UTF-8 (one byte order mark dropped), or, when the bytes are not valid
// UTF-8, Windows-1252 as a whole (a file of an older writer or a legacy editor), which
// `legacy` then says.
QString DecodeText(const QByteArray &bytes, bool *legacy = nullptr);

// Never fails: lines that are not sections, keys or comments are skipped, and so are
// values longer than MaxValueChars, whose full keys go to `refused`. Of a key written
// twice the later value is read.
Map Parse(const QByteArray &bytes, bool *legacy = nullptr, QStringList *refused = nullptr);
// UTF-8; for a file that was `legacy`, Windows-1252 again where every character fits.
QByteArray Serialize(const Map &map, bool legacy = false);
// The file `original` with the values of `map`, written as a person who edits it would:
// comments, blank lines, the order of sections and keys and the way a value was written
// stay as they were wherever the value did not change; a key the map lacks goes, every
// line of it, unless it is among `kept`; a new key goes at the end of its section. Of a key written twice,
// the later line carries the value and the earlier one stays as written, as a reader
// never takes it.
QByteArray Merge(const QByteArray &original, const Map &map, const QSet<QString> &kept, bool legacy = false);

// The settings store's reader and writer: a file read as legacy is written back so, and
// a file that was read is written back as Merge writes it.
bool Read(QIODevice &device, Map &map);
bool Write(QIODevice &device, const Map &map);
// The keys of the file at `fileName` that the last read refused (see MaxValueChars), and
// that saving keeps as they are.
QStringList Refused(const QString &fileName);
// The program removed `section`: saving no longer keeps the refused lines of its keys.
void ForgetRefusedSection(const QString &fileName, const QString &section);

} // namespace ini
} // namespace brindle::core
