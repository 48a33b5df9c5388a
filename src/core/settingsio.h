#pragma once

#include "appsettings.h"
#include "macrotable.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace brindle::core {

class SettingsStore;
struct SettingsKey;

// The main window's outer frame, in twips.
struct WindowGeometry final {
    float top = 0;
    float left = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const WindowGeometry &, const WindowGeometry &) = default;
};

// Conversions of stored texts. Blanks around a number are ignored; anything else that
// is not a number does not convert.
std::optional<float> ParseSingle(const QString &text);
// Integers take fractions rounded half to even and must fit in 16 bits.
std::optional<qint16> ParseInteger(const QString &text);
// Plain decimal text with no exponent and no leading blank, the fewest digits that read
// back to the same value.
QString FormatSingle(float value);
QString FormatInteger(qint16 value);

// The stored integer or single of `key`, or its default when absent or not a number
// (beyond 16 bits included).
qint16 GetInteger(const SettingsStore &store, const SettingsKey &key);
// Of a key with a range of its own: a number beyond it, on either side and however far,
// is read as the range's nearer end.
qint16 GetInteger(const SettingsStore &store, const SettingsKey &key, qint16 low, qint16 high);
// The same, where a number out of the range is no value at all: nothing then. Not a
// number, it is the default.
std::optional<qint16> GetIntegerWithin(const SettingsStore &store, const SettingsKey &key, qint16 low,
                                       qint16 high);
float GetSingle(const SettingsStore &store, const SettingsKey &key, float fallback);

// Reads geometry and options (everything but Target). `screenHeightTwips` gives the
// default top. Number is kept within 1 to MacroTable::Capacity.
WindowGeometry LoadSettings(const SettingsStore &store, AppSettings &settings, float screenHeightTwips);
void LoadMacroTable(const SettingsStore &store, const AppSettings &settings, MacroTable &table);
// Writes geometry, options and positions 1 to Number; never Number, Target or Personal.
// TargetMatch only when it differs from what the store says (the default when absent). A
// value the store holds that reads as the one to write is left as written, and a macro
// key the store lacks is not written when its value is what the absence reads as and
// carries nothing (past the built-in ten, or refused as too long).
void SaveSettings(SettingsStore &store, const AppSettings &settings, const MacroTable &table,
                  const WindowGeometry &geometry);
// The macro position 1 to 10 starts with; an empty one elsewhere.
Macro DefaultMacro(int position);
// Writes macro `position`: its caption and text, and its line breaks only when they
// differ from what the store says (the default when absent).
void SaveMacro(SettingsStore &store, int position, const Macro &macro);

// The stored text of a macro's line breaks ("lines", "message"), and back; a text this
// version does not know is nothing.
QString LineBreaksName(LineBreaks breaks);
std::optional<LineBreaks> ParseLineBreaks(const QString &text);

// The default top of the main window.
float DefaultTop(float screenHeightTwips);

} // namespace brindle::core
