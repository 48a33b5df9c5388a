#include "iniformat.h"

#include "codepage.h"

#include <QFileDevice>
#include <QIODevice>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>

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

// Whether the settings file of each name was last read in the old code page, so that it
// is written back in it. The format's reader and writer are plain functions, called by
// the settings store on whichever thread syncs; the file's name is what ties them.
QMutex g_legacyMutex;
QSet<QString> g_legacyFiles;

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

Map Parse(const QByteArray &bytes, bool *legacy)
{
    Map map;
    const QString text = DecodeText(bytes, legacy);
    QString section;
    qsizetype pos = 0;
    while (pos <= text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QStringView line = TrimBlanks(QStringView(text).mid(pos, end - pos));
        pos = end + 1;
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            ++pos;

        if (line.isEmpty() || line.front() == u';' || line.front() == u'#')
            continue;
        if (line.front() == u'[') {
            const qsizetype close = line.lastIndexOf(u']');
            if (close > 0)
                section = TrimBlanks(line.mid(1, close - 1)).toString();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = TrimBlanks(line.left(eq)).toString();
        if (key.isEmpty())
            continue;
        const QString fullKey = section.isEmpty() ? key : section + u'/' + key;
        map.insert(fullKey, DecodeValue(line.mid(eq + 1)));
    }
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

bool Read(QIODevice &device, Map &map)
{
    bool legacy = false;
    map = Parse(device.readAll(), &legacy);
    const QString name = FileNameOf(device);
    if (!name.isEmpty()) {
        const QMutexLocker lock(&g_legacyMutex);
        if (legacy)
            g_legacyFiles.insert(name);
        else
            g_legacyFiles.remove(name);
    }
    return true;
}

bool Write(QIODevice &device, const Map &map)
{
    const QString name = FileNameOf(device);
    bool legacy = false;
    if (!name.isEmpty()) {
        const QMutexLocker lock(&g_legacyMutex);
        legacy = g_legacyFiles.contains(name);
    }
    const QByteArray bytes = Serialize(map, legacy);
    return device.write(bytes) == bytes.size();
}

} // namespace brindle::core::ini
