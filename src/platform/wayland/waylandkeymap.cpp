/*
 * Builds the xkb keymap text for the virtual keyboard and remembers where each character sits in
 * it. withExtras() does the work: it lists the base keys from two fixed tables, places the extra
 * characters in groups beyond the first, sorts the keys by code and writes the text section by
 * section. find() then answers from the base table or from the places recorded during that build,
 * so places and text must come from the same object. Codes are evdev codes throughout; keyName()
 * and the keycodes section add the 8 that xkb expects.
 */
#include "waylandkeymap.h"

#include "platform/mainblock.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace brindle::platform {

namespace {

// evdev codes of a US keyboard (linux/input-event-codes.h); the xkb key code is 8 more.
struct BaseKey final {
    std::uint32_t code;
    char32_t plain;
    char32_t shifted; // 0: a one-level key
};

// U.S. layout pairs, all in group 0. Space is the only entry without a shifted character and the
// only one whose code is not in CharacterCodes, so no extra is ever put on it.
constexpr std::array<BaseKey, 48> PrintableKeys{{
    {2, U'1', U'!'},  {3, U'2', U'@'},   {4, U'3', U'#'},  {5, U'4', U'$'},  {6, U'5', U'%'},
    {7, U'6', U'^'},  {8, U'7', U'&'},   {9, U'8', U'*'},  {10, U'9', U'('}, {11, U'0', U')'},
    {12, U'-', U'_'}, {13, U'=', U'+'},  {16, U'q', U'Q'}, {17, U'w', U'W'}, {18, U'e', U'E'},
    {19, U'r', U'R'}, {20, U't', U'T'},  {21, U'y', U'Y'}, {22, U'u', U'U'}, {23, U'i', U'I'},
    {24, U'o', U'O'}, {25, U'p', U'P'},  {26, U'[', U'{'}, {27, U']', U'}'}, {30, U'a', U'A'},
    {31, U's', U'S'}, {32, U'd', U'D'},  {33, U'f', U'F'}, {34, U'g', U'G'}, {35, U'h', U'H'},
    {36, U'j', U'J'}, {37, U'k', U'K'},  {38, U'l', U'L'}, {39, U';', U':'}, {40, U'\'', U'"'},
    {41, U'`', U'~'}, {43, U'\\', U'|'}, {44, U'z', U'Z'}, {45, U'x', U'X'}, {46, U'c', U'C'},
    {47, U'v', U'V'}, {48, U'b', U'B'},  {49, U'n', U'N'}, {50, U'm', U'M'}, {51, U',', U'<'},
    {52, U'.', U'>'}, {53, U'/', U'?'},  {57, U' ', 0},
}};

struct NamedBaseKey final {
    NamedKey key;
    std::uint32_t code;
    const char *keysym;
};

constexpr std::array<NamedBaseKey, 30> NamedKeys{{
    {NamedKey::Escape, 1, "Escape"},   {NamedKey::Backspace, 14, "BackSpace"},
    {NamedKey::Tab, 15, "Tab"},        {NamedKey::Enter, 28, "Return"},
    {NamedKey::F1, 59, "F1"},          {NamedKey::F2, 60, "F2"},
    {NamedKey::F3, 61, "F3"},          {NamedKey::F4, 62, "F4"},
    {NamedKey::F5, 63, "F5"},          {NamedKey::F6, 64, "F6"},
    {NamedKey::F7, 65, "F7"},          {NamedKey::F8, 66, "F8"},
    {NamedKey::F9, 67, "F9"},          {NamedKey::F10, 68, "F10"},
    {NamedKey::F11, 87, "F11"},        {NamedKey::F12, 88, "F12"},
    {NamedKey::Home, 102, "Home"},     {NamedKey::Up, 103, "Up"},
    {NamedKey::PageUp, 104, "Prior"},  {NamedKey::Left, 105, "Left"},
    {NamedKey::Right, 106, "Right"},   {NamedKey::End, 107, "End"},
    {NamedKey::Down, 108, "Down"},     {NamedKey::PageDown, 109, "Next"},
    {NamedKey::Insert, 110, "Insert"}, {NamedKey::Delete, 111, "Delete"},
    {NamedKey::F13, 183, "F13"},       {NamedKey::F14, 184, "F14"},
    {NamedKey::F15, 185, "F15"},       {NamedKey::F16, 186, "F16"},
}};

constexpr std::uint32_t LeftCtrl = 29, LeftShift = 42, LeftAlt = 56;

// The keys that carry the extras, in every group but the first: those of the main block
// that type characters, never Space, nor a modifier.
constexpr const auto &CharacterCodes = MainBlockCharacterCodes;
constexpr std::uint32_t ExtraGroups = 3; // xkb has four groups; the first is the base

// 'a' gives code 30 unshifted, 'A' code 30 shifted. The test for 0 keeps a null character from
// matching Space, whose shifted field is 0.
std::optional<KeyPlace> basePlace(char32_t c)
{
    for (const BaseKey &k : PrintableKeys) {
        if (k.plain == c)
            return KeyPlace{k.code, false};
        if (k.shifted == c && c != 0)
            return KeyPlace{k.code, true};
    }
    return std::nullopt;
}

// The keysym's name, as the text format takes it; empty for a character with none.
std::string keysymName(char32_t c)
{
    // Control characters, surrogates and values past the last code point have no text to type. The
    // empty name makes withExtras() refuse the whole set.
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return {};
    const xkb_keysym_t sym = xkb_utf32_to_keysym(c);
    if (sym == XKB_KEY_NoSymbol)
        return {};
    // Beyond ASCII, the Unicode keysym: it is plain text for every client, where a legacy
    // keysym may act as something else too (the keypad's; Firefox took Greek_accentdieresis
    // and the Greek letter after it for a compose sequence and typed neither).
    const xkb_keysym_t plain = c < 0x80 && xkb_keysym_to_utf32(sym) == c ? sym : xkb_keysym_t(0x01000000 + c);
    // A Unicode keysym is named by its code point: U+20AC becomes 0x010020AC, written U20AC.
    char name[64];
    if (xkb_keysym_get_name(plain, name, sizeof name) <= 0)
        return {};
    return name;
}

// Every section must name a key alike, so all go through here: code 30 gives <K38>. The highest
// code in use, 186, gives <K194>, within the four characters an X11 key name may have.
std::string keyName(std::uint32_t code)
{
    return "<K" + std::to_string(code + 8) + ">";
}

} // namespace

// Dereferencing is fine here: with no extras, none of the checks in withExtras() that return
// nothing can apply.
WaylandKeymap::WaylandKeymap() : WaylandKeymap(*withExtras({})) {}

// 50 keys, two levels, three groups: 300 characters.
std::size_t WaylandKeymap::capacity()
{
    return CharacterCodes.size() * 2 * ExtraGroups;
}

bool WaylandKeymap::characterKey(std::uint32_t code)
{
    return isMainBlockCharacterCode(code);
}

bool WaylandKeymap::inBase(char32_t c)
{
    return basePlace(c).has_value();
}

// A key missing from the table gives code 0, which no entry uses.
KeyPlace WaylandKeymap::find(NamedKey key)
{
    for (const NamedBaseKey &k : NamedKeys)
        if (k.key == key)
            return KeyPlace{k.code, false};
    return KeyPlace{};
}

KeyPlace WaylandKeymap::shiftKey()
{
    return KeyPlace{LeftShift, false};
}
KeyPlace WaylandKeymap::controlKey()
{
    return KeyPlace{LeftCtrl, false};
}
KeyPlace WaylandKeymap::altKey()
{
    return KeyPlace{LeftAlt, false};
}

// A character is never in both places, since withExtras() refuses extras the base already has.
std::optional<KeyPlace> WaylandKeymap::find(char32_t c) const
{
    if (auto base = basePlace(c))
        return base;
    if (auto it = m_extraPlaces.find(c); it != m_extraPlaces.end())
        return it->second;
    return std::nullopt;
}

std::optional<WaylandKeymap> WaylandKeymap::withExtras(const std::vector<char32_t> &extras)
{
    // This bound also keeps the group within range: the last index, 299, lands in group 3.
    if (extras.size() > capacity())
        return std::nullopt;
    // The Empty constructor is needed here, since the default one calls this function and would
    // recurse without end.
    WaylandKeymap map{Empty{}};
    map.m_extras = extras;

    // Every key: its code, the keysym names of its two levels in each of its groups.
    struct Key {
        std::uint32_t code;
        std::vector<std::array<std::string, 2>> groups;
    };
    std::vector<Key> keys;
    auto name = [](char32_t c) { return keysymName(c); };
    for (const BaseKey &k : PrintableKeys)
        keys.push_back({k.code, {{name(k.plain), k.shifted ? name(k.shifted) : std::string()}}});
    for (const NamedBaseKey &k : NamedKeys)
        keys.push_back({k.code, {{k.keysym, {}}}});
    keys.push_back({LeftShift, {{"Shift_L", {}}}});
    keys.push_back({LeftCtrl, {{"Control_L", {}}}});
    keys.push_back({LeftAlt, {{"Alt_L", {}}}});
    // Codes 86, 89 and 124 have no base key, so the first extra on one adds it with an empty first
    // group. The reference holds only until the next push_back, so it is fetched anew for each
    // extra.
    auto keyAt = [&](std::uint32_t code) -> Key & {
        for (Key &k : keys)
            if (k.code == code)
                return k;
        keys.push_back({code, {{}}});
        return keys.back();
    };
    const std::size_t perGroup = CharacterCodes.size() * 2;
    for (std::size_t i = 0; i < extras.size(); ++i) {
        const char32_t c = extras[i];
        std::string sym = name(c);
        // One unusable, base or repeated character fails the whole keymap rather than being
        // skipped, so a returned keymap has a place for every extra.
        if (sym.empty() || inBase(c) || map.m_extraPlaces.count(c))
            return std::nullopt;
        // Both levels of a key are filled before the next key, and all keys of a group before the
        // next group. Index 0 is code 2 in group 1, index 1 the same key with Shift, index 100
        // code 2 again in group 2, and index 205 has slot 5: code 4 with Shift in group 3.
        const std::size_t slot = i % perGroup;
        const KeyPlace place{CharacterCodes[slot / 2], slot % 2 == 1, std::uint32_t(1 + i / perGroup)};
        map.m_extraPlaces.emplace(c, place);
        Key &key = keyAt(place.code);
        if (key.groups.size() <= place.group)
            key.groups.resize(place.group + 1);
        key.groups[place.group][place.shifted ? 1 : 0] = std::move(sym);
    }
    // Places hold codes, not positions in this list, so sorting does not disturb them.
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.code < b.code; });

    std::string &t = map.m_text;
    t.reserve(4096 + keys.size() * 64 + extras.size() * 48);
    t += "xkb_keymap {\nxkb_keycodes \"brindledeck\" {\n  minimum = 8;\n  maximum = 255;\n";
    for (const Key &k : keys)
        t += "  " + keyName(k.code) + " = " + std::to_string(k.code + 8) + ";\n";
    t += "};\n";
    // Shift alone picks the second level; Control and Alt leave the symbol as it is, so shortcuts
    // see the plain character.
    t += "xkb_types \"brindledeck\" {\n"
         "  type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; };\n"
         "  type \"TWO_LEVEL\" { modifiers = Shift; map[Shift] = Level2;\n"
         "    level_name[Level1] = \"Base\"; level_name[Level2] = \"Shift\"; };\n"
         "};\n";
    t += "xkb_compatibility \"brindledeck\" {\n"
         "  interpret Shift_L { action = SetMods(modifiers = Shift); };\n"
         "  interpret Control_L { action = SetMods(modifiers = Control); };\n"
         "  interpret Alt_L { action = SetMods(modifiers = Mod1); };\n"
         "};\n";
    t += "xkb_symbols \"brindledeck\" {\n";
    // An unused level still needs an entry, or the level after it would move down.
    auto symbol = [](const std::string &s) { return s.empty() ? std::string("NoSymbol") : s; };
    for (const Key &k : keys) {
        t += "  key " + keyName(k.code) + " { ";
        // Space, the named keys and the modifiers end here. Having one group, they wrap to it
        // whichever group is in force, and so work between extras without a change of group.
        if (k.groups.size() == 1 && k.groups[0][1].empty()) {
            t += "type = \"ONE_LEVEL\", symbols[Group1] = [ " + symbol(k.groups[0][0]) + " ] };\n";
            continue;
        }
        // A key without a group of its own in the group in force would wrap to another
        // of its groups; each has all of them up to its last.
        for (std::size_t g = 0; g < k.groups.size(); ++g) {
            const std::string group = "Group" + std::to_string(g + 1);
            // Group numbers in the text start at 1 and KeyPlace::group at 0, so an extra with
            // group 1 is written under Group2, after the key's base symbols.
            t += (g ? ", " : "") + std::string("type[") + group + "] = \"TWO_LEVEL\", symbols[" + group +
                 "] = [ " + symbol(k.groups[g][0]) + ", " + symbol(k.groups[g][1]) + " ]";
        }
        t += " };\n";
    }
    // Ties the three keys to the real modifiers that the types and interprets above name; Alt is
    // Mod1 by the usual X convention.
    t += "  modifier_map Shift { " + keyName(LeftShift) + " };\n";
    t += "  modifier_map Control { " + keyName(LeftCtrl) + " };\n";
    t += "  modifier_map Mod1 { " + keyName(LeftAlt) + " };\n";
    t += "};\n};\n";
    return map;
}

} // namespace brindle::platform
