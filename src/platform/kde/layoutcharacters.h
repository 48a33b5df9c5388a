#pragma once

#include "platform/keyaction.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brindle::platform {

// Where a character lives in one layout of a keymap: its key (an evdev code, as fake
// input sends it) and the modifier keys to hold for its level.
struct LayoutPlace final {
    std::uint32_t code = 0;
    std::vector<std::uint32_t> modifiers;
    friend bool operator==(const LayoutPlace &, const LayoutPlace &) = default;
};

// The characters one layout of a keymap (xkb text, as the compositor hands it to clients)
// types, found the way the compositor's xkbcommon will read the keys: on the keys an X
// client can use too (codes below 256), with no modifiers, Shift, the third level's
// modifier or both. Dead keys and the keypad's keys do not count as characters.
class LayoutCharacters final {
public:
    static std::optional<LayoutCharacters> fromKeymap(const std::string &keymap, std::uint32_t layout);

    std::optional<LayoutPlace> find(char32_t c) const;
    std::uint32_t layoutCount() const { return m_layouts; }
    // The keys of the modifiers a key action asks for, 0 where the layout has none.
    std::uint32_t shiftKey() const { return m_shift; }
    std::uint32_t controlKey() const { return m_control; }
    std::uint32_t altKey() const { return m_alt; }

    // The evdev code of a named key: the same on every layout.
    static std::uint32_t code(NamedKey key);

private:
    std::unordered_map<char32_t, LayoutPlace> m_places;
    std::uint32_t m_layouts = 0;
    std::uint32_t m_shift = 0, m_control = 0, m_alt = 0;
};

} // namespace brindle::platform
