#include "settingsio.h"

#include "settingskeys.h"
#include "settingsstore.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace brindle::core {

namespace {

constexpr float PowVerBoth = 2123.0f;

// The C locale takes "2.5" with a point whatever the user's own locale is. Empty text, other
// non-numbers, infinities and NaN all give nothing.
std::optional<double> ParseDouble(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<float> ParseSingle(const QString &text)
{
    const auto value = ParseDouble(text);
    // The range is checked before the cast, because converting a double beyond the float range is
    // undefined; 1e39 gives nothing.
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(*value);
}

std::optional<qint16> ParseInteger(const QString &text)
{
    const auto value = ParseDouble(text);
    if (!value)
        return std::nullopt;
    // The default rounding mode goes half to even, as integer conversion of a fraction should.
    const double rounded = std::nearbyint(*value);
    // Checked after rounding, on the value that is cast: "2.5" gives 2, "3.5" gives 4 and
    // "32767.4" gives 32767, while "32767.5" rounds to 32768 and gives nothing.
    if (rounded < std::numeric_limits<qint16>::min() || rounded > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return static_cast<qint16>(rounded);
}

QString FormatSingle(float value)
{
    // Fixed notation: the shortest form would write 100000 as "1e+05". The largest float
    // takes 39 digits, the smallest 45 places after the point.
    char buffer[128];
    // Without a precision, to_chars writes the fewest digits that identify the float, so 2.1f
    // becomes "2.1" and 2300 becomes "2300". It adds no terminating zero, hence the length taken
    // from result.ptr. The buffer exceeds the longest output, so the conversion cannot run out of
    // room.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString FormatInteger(qint16 value)
{
    return QString::number(value);
}

qint16 GetInteger(const SettingsStore &store, const SettingsKey &key)
{
    const QString fallback = key.defaultValue();
    // A stored text such as "abc" fails to parse and the key's default is used; a default that is
    // itself no number gives 0.
    if (const auto value = ParseInteger(store.get(key, fallback)))
        return *value;
    return ParseInteger(fallback).value_or(0);
}

qint16 GetInteger(const SettingsStore &store, const SettingsKey &key, qint16 low, qint16 high)
{
    // Past the type's end is past the range too: 32768 buttons are as many as 32767, not
    // the default.
    if (const auto value = ParseDouble(store.get(key, key.defaultValue())))
        return static_cast<qint16>(std::clamp(std::nearbyint(*value), double(low), double(high)));
    return std::clamp(GetInteger(store, key), low, high);
}

std::optional<qint16> GetIntegerWithin(const SettingsStore &store, const SettingsKey &key, qint16 low,
                                       qint16 high)
{
    const auto value = ParseDouble(store.get(key, key.defaultValue()));
    if (!value)
        return ParseInteger(key.defaultValue());
    const double rounded = std::nearbyint(*value);
    if (rounded < low || rounded > high)
        return std::nullopt;
    return static_cast<qint16>(rounded);
}

float GetSingle(const SettingsStore &store, const SettingsKey &key, float fallback)
{
    // The key's own default text comes before the caller's fallback, which counts only when the
    // key has none or its text is no number.
    const QString fallbackText = key.defaultText ? key.defaultValue() : FormatSingle(fallback);
    if (const auto value = ParseSingle(store.get(key, fallbackText)))
        return *value;
    return ParseSingle(fallbackText).value_or(fallback);
}

float DefaultTop(float screenHeightTwips)
{
    // A screen 12000 twips high gives 2000.
    return screenHeightTwips / 6.0f;
}

WindowGeometry LoadSettings(const SettingsStore &store, AppSettings &settings, float screenHeightTwips)
{
    WindowGeometry geometry;
    geometry.top = GetSingle(store, keys::Y, DefaultTop(screenHeightTwips));
    geometry.left = GetSingle(store, keys::X, 120);
    geometry.width = GetSingle(store, keys::Width, 2300);
    geometry.height = GetSingle(store, keys::Height, 4500);

    // The table has a fixed capacity and the bar always keeps its first button.
    settings.Number = GetInteger(store, keys::Number, 1, MacroTable::Capacity);
    settings.TileMode = GetInteger(store, keys::TileMode);
    settings.ToolOn = GetInteger(store, keys::ToolOn);
    settings.OnTop = GetInteger(store, keys::OnTop);
    settings.PowVer = GetSingle(store, keys::PowVer, 2.1f);
    settings.AutoRun = GetInteger(store, keys::AutoRun);
    settings.AutoRunWhere = store.get(keys::AutoRunWhere);
    // A mode this version does not know is the strictest one.
    settings.TargetMatch = ParseMatchMode(store.get(keys::TargetMatch)).value_or(MatchMode::Exact);
    if (settings.PowVer < 10)
        settings.PowVer = PowVerBoth;
    settings.Limits = LoadChatLimits(store);
    return geometry;
}

void LoadMacroTable(const SettingsStore &store, const AppSettings &settings, MacroTable &table)
{
    const QString buttons = QString::fromLatin1(sections::Buttons);
    const int count = std::min<int>(settings.Number, MacroTable::Capacity);
    for (int p = 1; p <= count; ++p) {
        Macro &macro = table.at(p);
        const Macro builtin = DefaultMacro(p);
        macro.caption = store.get(buttons, keys::captionKey(p), builtin.caption);
        macro.text = store.get(buttons, keys::textKey(p), builtin.text);
        // Each line a message, as before the choice existed, unless the store says otherwise.
        macro.breaks =
            ParseLineBreaks(store.get(buttons, keys::lineBreaksKey(p), keys::LineBreaks.defaultValue()))
                .value_or(builtin.breaks);
    }
}

void SaveMacro(SettingsStore &store, int position, const Macro &macro)
{
    // A key the file lacks, whose value is what its absence reads as, is not written: not
    // the empty keys of positions past the built-in ten (a Number of 9999 would write 180
    // of them), nor a value too long to read, whose line stays as it is.
    const QString buttons = QString::fromLatin1(sections::Buttons);
    const QStringList refused = store.refusedKeys();
    const Macro builtin = DefaultMacro(position);
    const auto putMacro = [&](const QString &key, const QString &value, const QString &builtinValue) {
        const bool asAbsent = !store.contains(buttons, key) && value == builtinValue &&
                              (builtinValue.isEmpty() || refused.contains(buttons + u'/' + key));
        if (!asAbsent)
            store.save(buttons, key, value);
    };
    putMacro(keys::captionKey(position), macro.caption, builtin.caption);
    putMacro(keys::textKey(position), macro.text, builtin.text);
    const QString breaksKey = keys::lineBreaksKey(position);
    const LineBreaks stored = ParseLineBreaks(store.get(buttons, breaksKey, keys::LineBreaks.defaultValue()))
                                  .value_or(LineBreaks::EachLine);
    if (macro.breaks != stored)
        store.save(buttons, breaksKey, LineBreaksName(macro.breaks));
}

QString LineBreaksName(LineBreaks breaks)
{
    switch (breaks) {
    case LineBreaks::EachLine:
        break;
    case LineBreaks::OneMessage:
        return QStringLiteral("message");
    }
    return QStringLiteral("lines");
}

std::optional<LineBreaks> ParseLineBreaks(const QString &text)
{
    const QString name = text.trimmed();
    for (const LineBreaks breaks : {LineBreaks::EachLine, LineBreaks::OneMessage})
        if (name.compare(LineBreaksName(breaks), Qt::CaseInsensitive) == 0)
            return breaks;
    return std::nullopt;
}

void SaveSettings(SettingsStore &store, const AppSettings &settings, const MacroTable &table,
                  const WindowGeometry &geometry)
{
    // A value the file holds in words of its own ("120.0", "01", "2.1") that still reads
    // as what the program has is left as written.
    const auto putSingle = [&store](const SettingsKey &key, float value, float fallback) {
        if (!store.contains(key) || GetSingle(store, key, fallback) != value)
            store.save(key, FormatSingle(value));
    };
    const auto putInteger = [&store](const SettingsKey &key, qint16 value) {
        if (!store.contains(key) || GetInteger(store, key) != value)
            store.save(key, FormatInteger(value));
    };
    putSingle(keys::Y, geometry.top, geometry.top);
    putSingle(keys::X, geometry.left, 120);
    putSingle(keys::Width, geometry.width, 2300);
    putSingle(keys::Height, geometry.height, 4500);
    putInteger(keys::TileMode, settings.TileMode);
    putInteger(keys::ToolOn, settings.ToolOn);
    putInteger(keys::OnTop, settings.OnTop);
    const float storedPowVer = GetSingle(store, keys::PowVer, 2.1f);
    if (!store.contains(keys::PowVer) || (storedPowVer < 10 ? PowVerBoth : storedPowVer) != settings.PowVer)
        store.save(keys::PowVer, FormatSingle(settings.PowVer));
    putInteger(keys::AutoRun, settings.AutoRun);
    store.save(keys::AutoRunWhere, settings.AutoRunWhere);
    SaveChatLimits(store, settings.Limits);
    // Only a change is written: a file from before the mode existed, or one that says it
    // in its own words, stays as it is.
    const MatchMode stored = ParseMatchMode(store.get(keys::TargetMatch)).value_or(MatchMode::Exact);
    if (settings.TargetMatch != stored)
        store.save(keys::TargetMatch, MatchModeName(settings.TargetMatch));

    const int count = std::min<int>(settings.Number, MacroTable::Capacity);
    for (int p = 1; p <= count; ++p)
        SaveMacro(store, p, table.at(p));
    store.sync();
}

Macro DefaultMacro(int position)
{
    struct Builtin {
        const char *caption;
        const char *text;
    };
    static constexpr Builtin builtins[] = {
        {"Bathroom", "BRB... I have to go to the Bathroom."},
        {"Phone", "BRB... I have a phone call on the other line."},
        {"Age?", "How old are you?"},
        {"Hah hah", "ROFLMAO!! hah hah hah"},
        {"Where?", "Where do you live?"},
        {"Computer?", "What type of computer do you have?"},
        {"Cool", "That's cool."},
        {"Newbie", "I'm new to all this Internet stuff."},
        {"Cruise?", "Do you wanna go into CRUISE mode?"},
        {"Voice?", "Do you wanna go into VOICE mode?"},
    };
    // Position 1 is "Bathroom" and 10 is "Voice?"; 11 and above, like 0 and below, give a macro
    // with empty caption and text.
    if (position < 1 || position > int(std::size(builtins)))
        return {};
    const Builtin &b = builtins[position - 1];
    return Macro{QString::fromLatin1(b.caption), QString::fromLatin1(b.text)};
}

} // namespace brindle::core
