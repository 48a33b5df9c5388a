#pragma once

#include "platform/keyaction.h"
#include "win32desktop.h"

#include <functional>
#include <optional>
#include <vector>

namespace brindle::platform::win32 {

// The key events of each action, in order. An action's events go to SendInput together
// and press nothing they do not release, so typing can stop between any two of them.
struct KeyPlan final {
    std::vector<std::vector<KeyEvent>> steps;
    // False when the action after the last step cannot be typed (no character, or no key
    // of the layout for one that has modifiers): what comes before it is typed.
    bool complete = true;
};

// The layout's key for one UTF-16 unit (VkKeyScanExW of the target's layout).
using LayoutLookup = std::function<std::optional<LayoutKey>(char16_t unit)>;

// Text goes as characters (KEYEVENTF_UNICODE), which need no key of the layout and carry
// any code point, a surrogate pair as two. A character packet is read as text whatever
// modifiers are down, so a key with Shift, Ctrl or Alt goes as the layout's virtual key
// with its modifiers pressed around it; so do Enter, Tab and the other named keys, which
// programs read by their key. Under Ctrl or Alt a letter is its key on any layout.
KeyPlan planKeys(const KeyActions &actions, const LayoutLookup &layout);

} // namespace brindle::platform::win32
