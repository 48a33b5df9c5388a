#pragma once

#include "platform/keyaction.h"
#include "sparekeypool.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include <X11/XKBlib.h>

namespace brindle::platform {

// How one keysym is typed.
struct Stroke final {
    KeyCode code = 0;
    unsigned mods = 0;       // real modifier mask to hold while the key goes down
    int group = -1;          // the keyboard group to lock for the key; -1: the user's
    unsigned lockedMods = 0; // with a group: the shift level's modifiers, locked for the key
};

KeySym namedKeySym(NamedKey key);
KeySym unicodeKeySym(char32_t c);

// Per keycode, how many of its groups are the layout's when it carries places of ours: 0 for
// a spare key, the layout's group count for a key of the layout whose further groups we use;
// -1 for a key we leave alone.
using LayoutGroups = std::array<signed char, 256>;

// The layout's keys as an XKB description has them for the group that is active and the
// locks in force: which key, with which modifier keys held, types a keysym or a character.
class X11KeyTable final {
public:
    struct ModifierKeys final {
        KeyCode shift = 0, control = 0, alt = 0, level3 = 0;
        unsigned altMask = 0, level3Mask = 0;
    };

    // Keys that carry places of ours (`ours`) count as the layout's only in the layout's
    // own groups; spare keys not at all.
    void build(XkbDescPtr xkb, int activeGroup, unsigned lockedMods, const LayoutGroups &ours);
    void clear();
    bool builtFor(int group, unsigned locks) const { return group == m_group && locks == m_locks; }

    std::optional<Stroke> find(KeySym keysym, char32_t character) const;
    bool has(KeySym keysym, char32_t character) const
    {
        return m_byKeysym.count(keysym) || (character && m_byCodepoint.count(character));
    }
    const ModifierKeys &modifierKeys() const { return m_keys; }
    // A key type whose levels Shift and the third-level key pick; -1 if the layout has none.
    int fourLevelType() const { return m_fourLevelType; }

private:
    int m_group = 0;
    unsigned m_locks = 0;
    std::unordered_map<KeySym, Stroke> m_byKeysym;
    std::unordered_map<char32_t, Stroke> m_byCodepoint;
    ModifierKeys m_keys;
    int m_fourLevelType = -1;
};

// The places for characters the layout lacks that the keymap `xkb` offers, in the order they
// are to be handed out, each with `levels` shift levels; `ours` learns which keys carry them.
std::vector<SpareKeyPool::Slot> surveyPlaces(Display *dpy, XkbDescPtr xkb, int levels, LayoutGroups &ours);

} // namespace brindle::platform
