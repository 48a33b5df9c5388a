/*
 * Moves the chat limits between the settings store and a ChatLimits record. Saving first loads
 * what the store gives now and compares field by field, so both directions share one reading of
 * defaults and ranges.
 */
#include "chatlimits.h"

#include "settingsio.h"
#include "settingskeys.h"
#include "settingsstore.h"

#include <algorithm>

namespace brindle::core {

ChatLimits LoadChatLimits(const SettingsStore &store)
{
    ChatLimits limits;
    limits.pace = GetInteger(store, keys::Pace) == 1;
    // A stored 5000 becomes 1000, and 0 or -3 becomes 1, so neither number of the pace can be zero
    // when one is divided by the other.
    limits.lines = std::clamp<qint16>(GetInteger(store, keys::PaceLines), 1, ChatLimits::MaxLines);
    limits.seconds = std::clamp<qint16>(GetInteger(store, keys::PaceSeconds), 1, ChatLimits::MaxSeconds);
    limits.split = GetInteger(store, keys::Split) == 1;
    limits.splitAt =
        std::clamp<qint16>(GetInteger(store, keys::SplitAt), ChatLimits::MinSplitAt, ChatLimits::MaxSplitAt);
    return limits;
}

void SaveChatLimits(SettingsStore &store, const ChatLimits &limits)
{
    // These are clamped values: a stored 5000 loads as 1000, so saving 1000 finds no difference
    // and leaves the 5000 in place.
    const ChatLimits stored = LoadChatLimits(store);
    const auto put = [&store](const SettingsKey &key, bool differs, qint16 value) {
        if (differs)
            store.save(key, FormatInteger(value));
    };
    put(keys::Pace, limits.pace != stored.pace, limits.pace ? 1 : 0);
    put(keys::PaceLines, limits.lines != stored.lines, limits.lines);
    put(keys::PaceSeconds, limits.seconds != stored.seconds, limits.seconds);
    put(keys::Split, limits.split != stored.split, limits.split ? 1 : 0);
    put(keys::SplitAt, limits.splitAt != stored.splitAt, limits.splitAt);
}

} // namespace brindle::core
