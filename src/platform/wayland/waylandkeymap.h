#pragma once

#include "platform/keyaction.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brindle::platform {

// Where a character or a named key lives in a keymap of our own: the key (an evdev code,
// as the virtual keyboard sends it), whether Shift picks it, and the group (layout) it is
// read in, which the virtual keyboard's modifiers set.
struct KeyPlace final {
    std::uint32_t code = 0;
    bool shifted = false;
    std::uint32_t group = 0;
    friend bool operator==(const KeyPlace &, const KeyPlace &) = default;
};

// The keymap our virtual keyboard types with. Its base is fixed: the keys of a US
// keyboard for printable ASCII, in their usual places (a client that looks at key codes
// for shortcuts sees what it expects), the named keys, and Shift, Control and Alt. On top
// of it, every other character a job needs gets a place in one of three more groups, two
// to a key, on the keys of the main block only: a browser reads a key's code as the key
// it is on a PC keyboard, whatever its keysym, so a character on the code of a function,
// media or keypad key acts as that key (reloads the page, opens a search) or is dropped.
// Nothing depends on the user's layout, so a character is never typed as another.
class WaylandKeymap final {
public:
    WaylandKeymap(); // the base alone

    // How many characters beyond the base one keymap can hold. Key codes stay below 256,
    // so that an X client behind XWayland can use every key.
    static std::size_t capacity();

    // Whether `c` has a key of the base, which never changes.
    static bool inBase(char32_t c);
    // A keymap holding the base and `extras` (each at most once, none of the base, no
    // more than capacity()); nothing for a character no keysym stands for.
    static std::optional<WaylandKeymap> withExtras(const std::vector<char32_t> &extras);
    // Whether a character's place may be on the key with this evdev code: one of the
    // main block's keys that type characters.
    static bool characterKey(std::uint32_t code);

    std::optional<KeyPlace> find(char32_t c) const;
    static KeyPlace find(NamedKey key);
    static KeyPlace shiftKey();
    static KeyPlace controlKey();
    static KeyPlace altKey();

    const std::vector<char32_t> &extras() const { return m_extras; }
    // The whole keymap in the xkb text format, for the compositor.
    const std::string &text() const { return m_text; }

private:
    struct Empty final {};
    explicit WaylandKeymap(Empty) {}

    std::vector<char32_t> m_extras;
    std::unordered_map<char32_t, KeyPlace> m_extraPlaces;
    std::string m_text;
};

} // namespace brindle::platform
