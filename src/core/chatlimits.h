#pragma once

#include "settingskeys.h"

#include <QtGlobal>

namespace brindle::core {

class SettingsStore;

// The default of a key whose default is a plain decimal number, as the key table gives it.
constexpr qint16 DefaultNumber(const SettingsKey &key)
{
    qint16 value = 0;
    for (const char *c = key.defaultText; *c; ++c)
        value = static_cast<qint16>(value * 10 + (*c - '0'));
    return value;
}

// What a chat takes before it turns the user away or cuts a line short: so many lines in
// so long, and lines of so many characters. Both limits are off until the user turns
// them on, and a settings file that never had them behaves as before they existed.
struct ChatLimits final {
    // At most `lines` lines in every `seconds` seconds: that many at once, then one each
    // `seconds` / `lines`, as a chat counts them.
    bool pace = DefaultNumber(keys::Pace) == 1;
    qint16 lines = DefaultNumber(keys::PaceLines);
    qint16 seconds = DefaultNumber(keys::PaceSeconds);
    // A line longer than `splitAt` characters goes as several lines.
    bool split = DefaultNumber(keys::Split) == 1;
    qint16 splitAt = DefaultNumber(keys::SplitAt);

    static constexpr qint16 MaxLines = 1000;
    static constexpr qint16 MaxSeconds = 3600;
    // Shorter pieces are no line a chat cuts, only words cut up.
    static constexpr qint16 MinSplitAt = 10;
    static constexpr qint16 MaxSplitAt = 30000;

    friend bool operator==(const ChatLimits &, const ChatLimits &) = default;
};

// The limits the store holds, each number brought into its range; a flag other than 1
// is off, and a value that is no number is its key's default. A split length out of its
// range turns splitting off (its default), whichever side it is out on.
ChatLimits LoadChatLimits(const SettingsStore &store);
// Writes the keys whose value differs from what the store gives now, and only those: an
// unchanged limit is never written, so that a default stays written nowhere and a file
// that says it in its own words keeps them.
void SaveChatLimits(SettingsStore &store, const ChatLimits &limits);

} // namespace brindle::core
