#include "chatlimits.h"

#include "log.h"

#include "settingsio.h"
#include "settingskeys.h"
#include "settingsstore.h"

#include <algorithm>

namespace brindle::core {

ChatLimits LoadChatLimits(const SettingsStore &store)
{
    ChatLimits limits;
    limits.pace = GetInteger(store, keys::Pace) == 1;
    limits.lines = GetInteger(store, keys::PaceLines, 1, ChatLimits::MaxLines);
    limits.seconds = GetInteger(store, keys::PaceSeconds, 1, ChatLimits::MaxSeconds);
    limits.split = GetInteger(store, keys::Split) == 1;
    // A length out of range, below or above, is no length a chat cuts at: brought up to
    // the shortest, it would send a short macro as many lines at once, which is how a user
    // gets turned away. Such a file splits nothing, as one without the keys.
    if (const auto splitAt =
            GetIntegerWithin(store, keys::SplitAt, ChatLimits::MinSplitAt, ChatLimits::MaxSplitAt)) {
        limits.splitAt = *splitAt;
    } else if (limits.split) {
        qCWarning(lcCore).noquote() << "SplitAt" << store.get(keys::SplitAt) << "is out of its range"
                                    << ChatLimits::MinSplitAt << "to" << ChatLimits::MaxSplitAt
                                    << "; long lines are not split";
        limits.split = false;
    }
    return limits;
}

void SaveChatLimits(SettingsStore &store, const ChatLimits &limits)
{
    const ChatLimits stored = LoadChatLimits(store);
    const auto put = [&store](const SettingsKey &key, bool differs, qint16 value) {
        if (differs)
            store.save(key, FormatInteger(value));
    };
    put(keys::Pace, limits.pace != stored.pace, limits.pace ? 1 : 0);
    put(keys::PaceLines, limits.lines != stored.lines, limits.lines);
    put(keys::PaceSeconds, limits.seconds != stored.seconds, limits.seconds);
    put(keys::Split, limits.split != stored.split, limits.split ? 1 : 0);
    // A length out of range reads as no split at all: splitting turned on keeps it only
    // with a length it can be read back with.
    const bool storedAtSound =
        GetIntegerWithin(store, keys::SplitAt, ChatLimits::MinSplitAt, ChatLimits::MaxSplitAt).has_value();
    put(keys::SplitAt, limits.splitAt != stored.splitAt || (limits.split && !storedAtSound), limits.splitAt);
}

} // namespace brindle::core
