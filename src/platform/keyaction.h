#pragma once

#include <cstdint>
#include <vector>

namespace brindle::platform {

// Modifier bits held down around one action. The values are a bit set.
enum Modifier : std::uint8_t {
    NoModifier = 0,
    ShiftModifier = 1,
    ControlModifier = 2,
    AltModifier = 4,
};

// Keys that have no character of their own.
enum class NamedKey : std::uint8_t {
    Enter,
    Tab,
    Escape,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    Up,
    Down,
    Left,
    Right,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
};

// One step of a parsed key string: a Unicode character to type, or a named key to
// press and release, with the given modifiers held around it.
struct KeyAction final {
    enum class Type : std::uint8_t { Character, Named };

    // The widest member first: eight bytes an action, not twelve. A long text parses
    // into one action per character.
    char32_t character = 0; // when type is Character
    Type type = Type::Character;
    NamedKey key = NamedKey::Enter; // when type is Named
    std::uint8_t modifiers = NoModifier;

    static KeyAction ofCharacter(char32_t c, std::uint8_t mods = NoModifier)
    {
        KeyAction a;
        a.type = Type::Character;
        a.character = c;
        a.modifiers = mods;
        return a;
    }
    static KeyAction ofKey(NamedKey k, std::uint8_t mods = NoModifier)
    {
        KeyAction a;
        a.type = Type::Named;
        a.key = k;
        a.modifiers = mods;
        return a;
    }

    friend bool operator==(const KeyAction &, const KeyAction &) = default;
};
static_assert(sizeof(KeyAction) == 8);

using KeyActions = std::vector<KeyAction>;

// Whether a backend may type `c` as a character. Key strings turn a carriage return and a
// tab into their keys and drop other control characters (keys/keystringparser.h); what
// reaches a backend otherwise is no text, and is refused rather than typed.
constexpr bool typableCharacter(char32_t c)
{
    return c >= 0x20 && c != 0x7f && c <= 0x10ffff && !(c >= 0xd800 && c <= 0xdfff);
}

} // namespace brindle::platform
