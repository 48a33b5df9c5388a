#include "iniformat.h"

#include "codepage.h"
#include "log.h"

#include <QFileDevice>
#include <QHash>
#include <QIODevice>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>

#include <optional>
#include <vector>

namespace brindle::core::ini {

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView TrimBlanks(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool NeedsQuotes(const QString &text)
{
    if (text.isEmpty())
        return false;
    if (IsBlank(text.front()) || IsBlank(text.back()) || text.front() == u'"')
        return true;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// A key line that reads back as this key: not a section header or comment, no '=' of its
// own, nothing that trimming would remove.
bool IsWritableKey(QStringView key)
{
    return !key.isEmpty() && key.front() != u'[' && key.front() != u';' && key.front() != u'#' &&
           !key.contains(u'=') && TrimBlanks(key).size() == key.size();
}

// Where "Section/Key" splits into a section header and a key line that read back as the
// same full key; 0 when it belongs before any section. Keys of a hand-edited file may hold
// slashes of their own ("b/[c" in section "A"), so the last slash is not always the one.
qsizetype SectionLength(const QString &fullKey)
{
    for (qsizetype slash = fullKey.lastIndexOf(u'/'); slash > 0;
         slash = fullKey.lastIndexOf(u'/', slash - 1)) {
        const QStringView section = QStringView(fullKey).left(slash);
        if (TrimBlanks(section).size() == section.size() &&
            IsWritableKey(QStringView(fullKey).mid(slash + 1)))
            return slash;
    }
    return 0;
}

// What the settings file of each name held when it was last read or written: its bytes,
// to write it back as it was written; whether it was in the old code page, to write it
// back in it; the keys refused as too long, to keep their lines. The format's reader and
// writer are plain functions, called by the settings store on whichever thread syncs; the
// file's name is what ties them.
struct FileMemo final {
    QByteArray bytes;
    bool legacy = false;
    QSet<QString> refused;
};
QMutex g_filesMutex;
QHash<QString, FileMemo> g_files;

// One line of a file's text, as the reader takes it.
struct Line final {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    qsizetype begin = 0; // the line, without its break
    qsizetype end = 0;
    qsizetype next = 0; // past its break
    QString section;    // the section it is in (a header: the one it opens)
    QString fullKey;    // a key line's "Section/Key"
    QStringView key;    // as written, trimmed
    QStringView value;  // as written, untrimmed
};

// Calls `take` with each line of `text`.
template <typename Take> void ScanLines(const QString &text, Take take)
{
    Line line;
    qsizetype pos = 0;
    while (pos <= text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        line.kind = Line::Kind::Other;
        line.begin = pos;
        line.end = end;
        line.fullKey.clear();
        line.key = {};
        line.value = {};
        pos = end + 1;
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            ++pos;
        line.next = std::min(pos, text.size());

        const QStringView trimmed = TrimBlanks(QStringView(text).mid(line.begin, end - line.begin));
        if (trimmed.isEmpty() || trimmed.front() == u';' || trimmed.front() == u'#') {
            // a blank line or a comment
        } else if (trimmed.front() == u'[') {
            const qsizetype close = trimmed.lastIndexOf(u']');
            if (close > 0) {
                line.section = TrimBlanks(trimmed.mid(1, close - 1)).toString();
                line.kind = Line::Kind::Section;
            }
        } else if (const qsizetype eq = trimmed.indexOf(u'='); eq > 0) {
            line.key = TrimBlanks(trimmed.left(eq));
            if (!line.key.isEmpty()) {
                line.kind = Line::Kind::Key;
                line.fullKey =
                    line.section.isEmpty() ? line.key.toString() : line.section + u'/' + line.key.toString();
                line.value = trimmed.mid(eq + 1);
            }
        }
        take(line);
        if (end >= text.size())
            break;
    }
}

QString FileNameOf(const QIODevice &device)
{
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    return file ? file->fileName() : QString();
}

} // namespace

QString DecodeText(const QByteArray &bytes, bool *legacy)
{
    // Settings written by this program are UTF-8; a file that is not comes from an older
    // writer or a legacy editor, in the ANSI code page. The decoder keeps a byte order
    // mark so that exactly one is dropped here.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    const bool old = utf8.hasError();
    if (legacy)
        *legacy = old;
    if (old)
        return DecodeWindows1252(bytes);
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}

QString EncodeValue(const QString &text)
{
    if (!NeedsQuotes(text))
        return text;
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1;").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QString DecodeValue(QStringView raw)
{
    const QStringView value = TrimBlanks(raw);
    if (value.isEmpty() || value.front() != u'"')
        return value.toString();

    QString out;
    out.reserve(value.size());
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"')
            return out; // whatever follows the closing quote is not part of the value
        if (c != u'\\' || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar e = value[++i];
        switch (e.unicode()) {
        case '\\':
            out += u'\\';
            break;
        case '"':
            out += u'"';
            break;
        case 'n':
            out += u'\n';
            break;
        case 'r':
            out += u'\r';
            break;
        case 't':
            out += u'\t';
            break;
        case 'x': {
            const qsizetype end = value.indexOf(u';', i + 1);
            bool ok = false;
            const uint code = end > i + 1 && end - i <= 5 ? value.mid(i + 1, end - i - 1).toUInt(&ok, 16) : 0;
            if (ok) {
                out += QChar(char16_t(code));
                i = end;
            } else {
                out += u'\\';
                out += e;
            }
            break;
        }
        default: // not an escape: keep both characters as written
            out += u'\\';
            out += e;
        }
    }
    // No closing quote: the opening one was part of a hand-written text.
    return value.toString();
}

Map Parse(const QByteArray &bytes, bool *legacy, QStringList *refused)
{
    Map map;
    const QString text = DecodeText(bytes, legacy);
    ScanLines(text, [&](const Line &line) {
        if (line.kind != Line::Kind::Key)
            return;
        if (line.value.size() > MaxValueChars) {
            qCWarning(lcCore).noquote() << "the value of" << line.fullKey << "is" << line.value.size()
                                        << "characters long, more than the" << MaxValueChars
                                        << "a value may have: it is not read, and stays in the file as it is";
            map.remove(line.fullKey); // an earlier line of the key is not what the file says
            if (refused && !refused->contains(line.fullKey))
                refused->append(line.fullKey);
            return;
        }
        if (refused)
            refused->removeAll(line.fullKey); // a later line of it is read
        map.insert(line.fullKey, DecodeValue(line.value));
    });
    return map;
}

QByteArray Serialize(const Map &map, bool legacy)
{
    // A key without a section must stand before the first section header, or it would
    // read back as a key of whichever section the map's order put before it.
    QString out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (SectionLength(it.key()) == 0)
            out += it.key() + u'=' + EncodeValue(it.value().toString()) + u'\n';
    }
    QString current;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype length = SectionLength(it.key());
        if (length == 0)
            continue;
        const QString section = it.key().left(length);
        if (section != current) {
            if (!out.isEmpty())
                out += u'\n';
            out += u'[' + section + QLatin1String("]\n");
            current = section;
        }
        out += it.key().mid(length + 1) + u'=' + EncodeValue(it.value().toString()) + u'\n';
    }
    // Reading drops one byte order mark at the start of the file; a first key that begins
    // with one keeps it only behind a mark of its own.
    if (out.startsWith(QChar(0xfeff)))
        out.prepend(QChar(0xfeff));
    return legacy ? EncodeLikeWindows1252File(out) : out.toUtf8();
}

QByteArray Merge(const QByteArray &original, const Map &map, const QSet<QString> &kept, bool legacy)
{
    const QString text = DecodeText(original);
    std::vector<Line> lines;
    ScanLines(text, [&lines](const Line &line) { lines.push_back(line); });

    // Where each key is read from, and where each section's new keys go: after the last
    // key of its last block, or after its header when it has none.
    QHash<QString, std::size_t> readAt;
    QHash<QString, std::size_t> insertAfter;
    QSet<QString> hadKeys;
    std::optional<std::size_t> firstHeader;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (line.kind == Line::Kind::Section) {
            insertAfter[line.section] = i;
            if (!firstHeader)
                firstHeader = i;
        } else if (line.kind == Line::Kind::Key) {
            readAt[line.fullKey] = i;
            insertAfter[line.section] = i;
            hadKeys.insert(line.section);
        }
    }
    QSet<QString> hasKeys;
    QMap<QString, QStringList> added; // section -> its new keys' lines, in the map's order
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // A key the file has is in the section it stands in; a key's own slashes may make
        // another split of its name read back the same.
        if (const auto at = readAt.constFind(it.key()); at != readAt.cend()) {
            hasKeys.insert(lines[*at].section);
            continue;
        }
        const qsizetype length = SectionLength(it.key());
        const QString section = it.key().left(length);
        hasKeys.insert(section);
        added[section] << it.key().mid(length ? length + 1 : 0) + u'=' + EncodeValue(it.value().toString());
    }
    for (const QString &key : kept)
        if (readAt.contains(key))
            hasKeys.insert(lines[readAt.value(key)].section);

    // New lines break as the file's own do.
    const qsizetype firstBreak = text.indexOf(u'\n');
    const QString newline =
        firstBreak > 0 && text[firstBreak - 1] == u'\r' ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString out;
    out.reserve(text.size() + 64);
    const auto endLine = [&out, &newline] {
        if (!out.isEmpty() && !out.endsWith(u'\n') && !out.endsWith(u'\r'))
            out += newline;
    };
    const auto addKeys = [&](const QString &section) {
        const auto it = added.find(section);
        if (it == added.end())
            return;
        endLine();
        for (const QString &keyLine : *it)
            out += keyLine + newline;
        added.erase(it);
    };
    // Keys without a section stand before the first header, or they would read back as
    // keys of that section.
    if (!insertAfter.contains(QString()) && !firstHeader)
        addKeys(QString());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (firstHeader && i == *firstHeader && !insertAfter.contains(QString()))
            addKeys(QString());
        const QStringView whole = QStringView(text).mid(line.begin, line.next - line.begin);
        switch (line.kind) {
        case Line::Kind::Other:
            out += whole;
            break;
        case Line::Kind::Section:
            // A section whose keys were all removed goes; one the user left empty stays.
            if (!hadKeys.contains(line.section) || hasKeys.contains(line.section))
                out += whole;
            break;
        case Line::Kind::Key: {
            const bool read = readAt.value(line.fullKey) == i;
            const auto value = map.constFind(line.fullKey);
            if (value == map.cend()) {
                if (kept.contains(line.fullKey))
                    out += whole; // refused as too long
            } else if (!read || DecodeValue(line.value) == value->toString()) {
                out += whole;
            } else {
                out += line.key;
                out += u'=';
                out += EncodeValue(value->toString());
                out += QStringView(text).mid(line.end, line.next - line.end);
            }
            break;
        }
        }
        if (insertAfter.value(line.section) == i && (line.kind != Line::Kind::Other))
            addKeys(line.section);
    }
    // Sections the file did not have, at its end.
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        endLine();
        if (!out.isEmpty())
            out += newline;
        if (!it.key().isEmpty())
            out += u'[' + it.key() + u']' + newline;
        for (const QString &keyLine : *it)
            out += keyLine + newline;
    }
    // Reading drops one byte order mark: a file that had one keeps it, and a first key
    // that begins with one keeps it behind a mark of its own.
    if (original.startsWith("\xEF\xBB\xBF") || out.startsWith(QChar(0xfeff)))
        out.prepend(QChar(0xfeff));
    return legacy ? EncodeLikeWindows1252File(out) : out.toUtf8();
}

bool Read(QIODevice &device, Map &map)
{
    FileMemo memo;
    memo.bytes = device.readAll();
    QStringList refused;
    map = Parse(memo.bytes, &memo.legacy, &refused);
    memo.refused = QSet<QString>(refused.cbegin(), refused.cend());
    const QString name = FileNameOf(device);
    if (!name.isEmpty()) {
        const QMutexLocker lock(&g_filesMutex);
        g_files.insert(name, std::move(memo));
    }
    return true;
}

bool Write(QIODevice &device, const Map &map)
{
    const QString name = FileNameOf(device);
    const QMutexLocker lock(&g_filesMutex);
    const auto memo = name.isEmpty() ? g_files.end() : g_files.find(name);
    QByteArray bytes;
    if (memo == g_files.end()) {
        bytes = Serialize(map);
    } else {
        bytes = Merge(memo->bytes, map, memo->refused, memo->legacy);
        memo->bytes = bytes;
    }
    return device.write(bytes) == bytes.size();
}

QStringList Refused(const QString &fileName)
{
    const QMutexLocker lock(&g_filesMutex);
    const auto memo = g_files.constFind(fileName);
    if (memo == g_files.cend())
        return {};
    QStringList keys(memo->refused.cbegin(), memo->refused.cend());
    keys.sort();
    return keys;
}

void ForgetRefusedSection(const QString &fileName, const QString &section)
{
    const QMutexLocker lock(&g_filesMutex);
    const auto memo = g_files.find(fileName);
    if (memo == g_files.end())
        return;
    const QString prefix = section + u'/';
    memo->refused.removeIf([&prefix](const QString &key) { return key.startsWith(prefix); });
}

} // namespace brindle::core::ini
