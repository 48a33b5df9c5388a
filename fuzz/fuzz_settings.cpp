// The settings file and the conversion of stored values. A settings file may have been
// edited by hand, so any bytes must read without a crash; and any text the program
// stores must come back exactly as written, or a macro changes each time it is saved.
#include "fuzzsupport.h"

#include "core/iniformat.h"
#include "core/macrotable.h"
#include "core/settingsio.h"
#include "core/settingskeys.h"
#include "core/settingsstore.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <string>

using namespace brindle::core;
using brindle::fuzz::visible;

namespace {

QString describe(const ini::Map &map)
{
    QString out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out += visible(it.key()) + QStringLiteral(" = ") + visible(it.value().toString()) + u'\n';
    return out;
}

void checkNumbers(const QString &text)
{
    bool finite = false;
    const double exact = QLocale::c().toDouble(text.trimmed(), &finite);
    finite = finite && std::isfinite(exact);

    if (const std::optional<qint16> i = ParseInteger(text)) {
        FUZZ_CHECK(finite && std::fabs(exact - *i) <= 0.5, visible(text));
        FUZZ_CHECK(ParseInteger(FormatInteger(*i)) == *i, visible(text));
    } else if (finite && exact > -32767.5 && exact < 32766.5) {
        brindle::fuzz::fail("a number well inside 16 bits did not convert", visible(text));
    }

    if (const std::optional<float> f = ParseSingle(text)) {
        FUZZ_CHECK(finite && std::isfinite(*f), visible(text));
        const QString formatted = FormatSingle(*f);
        const std::optional<float> back = ParseSingle(formatted);
        FUZZ_CHECK(back && *back == *f && std::signbit(*back) == std::signbit(*f),
                   visible(text) + QStringLiteral(" -> ") + formatted);
        FUZZ_CHECK(!formatted.startsWith(u' '), formatted);
    }
}

// Keys as the program writes them: a section and a plain name, a few of them without a
// section (which a hand-edited file may hold).
QString keyFrom(FuzzedDataProvider &fdp)
{
    static const char *const sectionNames[] = {"", "Other", "Window", "Buttons", "Personal", "Book"};
    const char *section = sectionNames[fdp.ConsumeIntegralInRange<int>(0, std::size(sectionNames) - 1)];
    QString name;
    for (char c : fdp.ConsumeRandomLengthString(12)) {
        static const char alphabet[] = "ABCKNTWXYZabcdemnoptxyz0123456789_";
        name += QLatin1Char(alphabet[static_cast<unsigned char>(c) % (sizeof alphabet - 1)]);
    }
    if (name.isEmpty())
        name = QStringLiteral("Cap0");
    return *section ? QLatin1String(section) + u'/' + name : name;
}

void checkMapRoundTrip(FuzzedDataProvider &fdp)
{
    ini::Map map;
    const int count = fdp.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < count && fdp.remaining_bytes() > 0; ++i) {
        const QString key = keyFrom(fdp);
        const std::string value = fdp.ConsumeRandomLengthString(200);
        // Valid Unicode only: the file is UTF-8, which cannot carry a lone surrogate.
        map.insert(key, QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    }
    const QByteArray text = ini::Serialize(map);
    const ini::Map back = ini::Parse(text);
    FUZZ_CHECK(back == map, describe(map) + QStringLiteral("--- came back as\n") + describe(back) +
                                QStringLiteral("--- file\n") + QString::fromUtf8(text));
}

// A file written back over itself keeps what it said: unchanged, byte for byte when it
// was UTF-8, and with keys changed, added or removed, it reads as the map it was given.
void checkMerge(const QByteArray &bytes, const ini::Map &parsed, bool legacy, FuzzedDataProvider &fdp)
{
    const QByteArray same = ini::Merge(bytes, parsed, {}, legacy);
    FUZZ_CHECK(ini::Parse(same) == parsed,
               describe(parsed) + QStringLiteral("--- file\n") + QString::fromUtf8(same));
    if (!legacy)
        FUZZ_CHECK(same == bytes, QString::fromUtf8(same));

    ini::Map changed = parsed;
    const int edits = fdp.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < edits && fdp.remaining_bytes() > 0; ++i) {
        const std::string value = fdp.ConsumeRandomLengthString(40);
        const QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
        if (!changed.isEmpty() && fdp.ConsumeBool()) {
            auto it = changed.begin();
            std::advance(it, fdp.ConsumeIntegralInRange<qsizetype>(0, changed.size() - 1));
            if (fdp.ConsumeBool())
                changed.erase(it);
            else
                *it = text;
        } else {
            changed.insert(keyFrom(fdp), text);
        }
    }
    const QByteArray merged = ini::Merge(bytes, changed, {}, legacy);
    const ini::Map back = ini::Parse(merged);
    FUZZ_CHECK(back == changed, describe(changed) + QStringLiteral("--- came back as\n") + describe(back) +
                                    QStringLiteral("--- file\n") + QString::fromUtf8(merged));
}

// A hand-written or damaged settings file read by the startup routines, saved, and read
// again: the second reading must agree with the first.
void checkStore(const QByteArray &bytes)
{
    static QTemporaryDir dir;
    static int serial = 0;
    // A new name each time: QSettings caches what it read per file.
    const QString damaged = dir.filePath(QStringLiteral("in%1.conf").arg(++serial));
    const QString resaved = dir.filePath(QStringLiteral("out%1.conf").arg(serial));
    {
        QFile f(damaged);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            brindle::fuzz::fail("cannot write the settings file", damaged);
    }

    AppSettings first;
    MacroTable firstTable;
    WindowGeometry firstGeometry;
    {
        SettingsStore store(damaged);
        firstGeometry = LoadSettings(store, first, 9000);
        FUZZ_CHECK(first.Number >= 1 && first.Number <= MacroTable::Capacity, QString::number(first.Number));
        LoadMacroTable(store, first, firstTable);
    }
    {
        SettingsStore store(resaved);
        SaveSettings(store, first, firstTable, firstGeometry);
        store.save(keys::Number, FormatInteger(first.Number));
        FUZZ_CHECK(store.sync(), resaved);
    }
    AppSettings second;
    MacroTable secondTable;
    WindowGeometry secondGeometry;
    {
        SettingsStore store(resaved);
        secondGeometry = LoadSettings(store, second, 9000);
        LoadMacroTable(store, second, secondTable);
    }
    FUZZ_CHECK(secondGeometry == firstGeometry, QString());
    FUZZ_CHECK(second.Number == first.Number && second.TileMode == first.TileMode &&
                   second.ToolOn == first.ToolOn && second.OnTop == first.OnTop &&
                   second.AutoRun == first.AutoRun && second.AutoRunWhere == first.AutoRunWhere &&
                   second.PowVer == first.PowVer,
               visible(first.AutoRunWhere) + QStringLiteral(" / ") + visible(second.AutoRunWhere));
    for (int p = 1; p <= first.Number; ++p)
        FUZZ_CHECK(secondTable.at(p) == firstTable.at(p),
                   QStringLiteral("position %1: ").arg(p) + visible(firstTable.at(p).text) +
                       QStringLiteral(" / ") + visible(secondTable.at(p).text));
    QFile::remove(damaged);
    QFile::remove(resaved);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = brindle::fuzz::bytesOf(data, size);

    // Whatever a file holds, what was read from it is written so that it reads back, in
    // the code page it came in as much as in UTF-8.
    bool legacy = false;
    const ini::Map parsed = ini::Parse(bytes, &legacy);
    for (const bool asRead : {false, legacy}) {
        const ini::Map reparsed = ini::Parse(ini::Serialize(parsed, asRead));
        FUZZ_CHECK(reparsed == parsed,
                   describe(parsed) + QStringLiteral("--- came back as\n") + describe(reparsed));
    }

    // Any text a QString can hold survives the value encoding, lone surrogates included.
    for (const QString &text : {QString::fromUtf8(bytes), brindle::fuzz::utf16Of(data, size)}) {
        const QString encoded = ini::EncodeValue(text);
        FUZZ_CHECK(ini::DecodeValue(encoded) == text,
                   visible(text) + QStringLiteral(" -> ") + visible(encoded));
        FUZZ_CHECK(!encoded.contains(u'\n') && !encoded.contains(u'\r'), visible(encoded));
        checkNumbers(text);
    }

    FuzzedDataProvider fdp(data, size);
    checkMapRoundTrip(fdp);
    checkMerge(bytes, parsed, legacy, fdp);

    // Going through QSettings and the disk costs a hundred times the rest; a quarter of
    // the inputs, chosen by content so that a saved crash reproduces, is plenty.
    if (size <= 4096 && qHash(bytes) % 4 == 0)
        checkStore(bytes);
    return 0;
}
