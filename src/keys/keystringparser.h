#pragma once

#include "platform/keyaction.h"

#include <string>
#include <string_view>

namespace brindle::keys {

using platform::KeyActions;

struct ParseResult final {
    KeyActions actions;
    std::string error; // empty when the string parsed
    bool ok() const { return error.empty(); }
};

// Turns a key string (UTF-8) into the actions that type it. A malformed string yields
// an error and no actions.
//
// The syntax:
//   - any character but + ^ % ~ ( ) [ ] { } types itself;
//   - "~" is Enter;
//   - "+", "^" and "%" hold Shift, Ctrl and Alt around the next character, braced key
//     or parenthesised group, and combine ("+^a"); under Ctrl or Alt a letter stands for
//     its key whatever its case, so "%C" and "%c" are both Alt+C and "%+c" is Alt+Shift+C;
//   - "(...)" groups keys under one set of prefixes;
//   - "{NAME}" is a named key (case-insensitive): ENTER, TAB, ESC/ESCAPE,
//     BACKSPACE/BS/BKSP, DELETE/DEL, INSERT/INS, HOME, END, PGUP, PGDN, UP, DOWN, LEFT,
//     RIGHT, F1 to F16;
//   - "{c}" types the single character c, which is how the specials are written
//     ("{+}", "{{}", "{}}", ...);
//   - "{NAME n}" and "{c n}" repeat the key n times, 0 <= n <= MaxRepeat;
//   - "[" and "]" are reserved and must be braced.
// Raw control characters: a carriage return types Enter and a tab types Tab; a line
// feed and every other control character (below 32, and DEL) are dropped, because
// text pasted or read from files carries them without meaning them as keys.
//
// Parsing takes time linear in the length of the string.
class KeyStringParser final {
public:
    static constexpr int MaxRepeat = 1000;
    static ParseResult parse(std::string_view keyString);
};

} // namespace brindle::keys
