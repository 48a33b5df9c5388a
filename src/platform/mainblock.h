#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace brindle::platform {

// The evdev codes (the X key code less 8) of the main block's keys that type characters:
// digits, letters and punctuation, the key beside the left Shift and the two of Japanese
// keyboards; never Space. A browser reads a key's code as the key it is on a PC keyboard,
// whatever keysym a keymap puts there, so a character on the code of a function, keypad,
// editing, navigation or media key acts as that key (reloads the page, leaves the text
// box) or arrives with no code at all; only these codes are safe to type characters on.
inline constexpr std::array<std::uint32_t, 50> MainBlockCharacterCodes{
    2,  3,  4,   5,  6,  7,  8,  9,  10, 11, 12, 13, // 1 ... =
    16, 17, 18,  19, 20, 21, 22, 23, 24, 25, 26, 27, // q ... ]
    30, 31, 32,  33, 34, 35, 36, 37, 38, 39, 40, 41, // a ... `
    43, 44, 45,  46, 47, 48, 49, 50, 51, 52, 53,     // \ z ... /
    86, 89, 124,                                     // <> (ISO), Ro and Yen (JIS)
};
inline constexpr std::uint32_t SpaceCode = 57;

inline bool isMainBlockCharacterCode(std::uint32_t evdevCode)
{
    return std::find(MainBlockCharacterCodes.begin(), MainBlockCharacterCodes.end(), evdevCode) !=
           MainBlockCharacterCodes.end();
}

} // namespace brindle::platform
