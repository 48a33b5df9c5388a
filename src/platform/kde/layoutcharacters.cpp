/*
 * Finds out which key, with which modifiers held, types each character in one layout of a keymap.
 * fromKeymap() compiles the keymap text, locates the modifier keys, then simulates every key under
 * each modifier combination and records the characters that result; find() only reads that table.
 * Keys that act rather than type, such as Enter or F1, are left to code(), which has fixed codes
 * and needs no keymap. Results are evdev codes, while the xkb calls take codes 8 higher, and 0
 * stands for no key.
 */
#include "layoutcharacters.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <memory>

namespace brindle::platform {

namespace {

constexpr std::uint32_t EvdevOffset = 8; // xkb key code = evdev code + 8
// Keys above this are passed over, so the highest evdev code that can come out is 247.
constexpr xkb_keycode_t LastXKeycode = 255;

// Each deleter drops the reference that the matching xkb_..._new call gave. Keymap and state hold
// references to what they were made from, so the order of release does not matter.
struct ContextDeleter {
    void operator()(xkb_context *c) const { xkb_context_unref(c); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap *k) const { xkb_keymap_unref(k); }
};
struct StateDeleter {
    void operator()(xkb_state *s) const { xkb_state_unref(s); }
};

bool isCharacterKeysym(xkb_keysym_t sym)
{
    // A dead key waits for the next key to combine with, so pressing it alone would not type its
    // character.
    if (sym >= XKB_KEY_dead_grave && sym <= 0xfe8f) // dead keys
        return false;
    if (sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_9) // the keypad acts as keys too
        return false;
    return true;
}

// The first key whose first level in `layout` is one of `names`, in that order of
// preference; its evdev code, or 0.
std::uint32_t keyOf(xkb_keymap *keymap, xkb_layout_index_t layout, std::initializer_list<xkb_keysym_t> syms)
{
    // The wanted keysyms are the outer loop, so a Shift_L on a high key code still wins over a
    // Shift_R on a lower one.
    for (xkb_keysym_t wanted : syms) {
        for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap);
             k <= LastXKeycode && k <= xkb_keymap_max_keycode(keymap); ++k) {
            const xkb_keysym_t *found = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(keymap, k, layout, 0, &found);
            if (n == 1 && found[0] == wanted && k >= EvdevOffset)
                return k - EvdevOffset;
        }
    }
    return 0;
}

struct NamedCode {
    NamedKey key;
    std::uint32_t code;
};

// These are evdev codes, the same whatever the layout: Escape is 1 here and 9 in xkb.
constexpr std::array<NamedCode, 30> NamedCodes{{
    {NamedKey::Escape, 1},   {NamedKey::Backspace, 14}, {NamedKey::Tab, 15},     {NamedKey::Enter, 28},
    {NamedKey::F1, 59},      {NamedKey::F2, 60},        {NamedKey::F3, 61},      {NamedKey::F4, 62},
    {NamedKey::F5, 63},      {NamedKey::F6, 64},        {NamedKey::F7, 65},      {NamedKey::F8, 66},
    {NamedKey::F9, 67},      {NamedKey::F10, 68},       {NamedKey::F11, 87},     {NamedKey::F12, 88},
    {NamedKey::Home, 102},   {NamedKey::Up, 103},       {NamedKey::PageUp, 104}, {NamedKey::Left, 105},
    {NamedKey::Right, 106},  {NamedKey::End, 107},      {NamedKey::Down, 108},   {NamedKey::PageDown, 109},
    {NamedKey::Insert, 110}, {NamedKey::Delete, 111},   {NamedKey::F13, 183},    {NamedKey::F14, 184},
    {NamedKey::F15, 185},    {NamedKey::F16, 186},
}};

} // namespace

std::uint32_t LayoutCharacters::code(NamedKey key)
{
    for (const NamedCode &n : NamedCodes)
        if (n.key == key)
            return n.code;
    return 0;
}

std::optional<LayoutPlace> LayoutCharacters::find(char32_t c) const
{
    if (auto it = m_places.find(c); it != m_places.end())
        return it->second;
    return std::nullopt;
}

std::optional<LayoutCharacters> LayoutCharacters::fromKeymap(const std::string &text, std::uint32_t layout)
{
    // The keymap text has to be complete in itself: no system include paths are searched and no
    // environment variables are read.
    std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(
        xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
    if (!context)
        return std::nullopt;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(xkb_keymap_new_from_string(
        context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return std::nullopt;
    LayoutCharacters out;
    out.m_layouts = xkb_keymap_num_layouts(keymap.get());
    // `layout` counts from 0, so a keymap with two layouts accepts 0 and 1.
    if (layout >= out.m_layouts)
        return std::nullopt;
    out.m_shift = keyOf(keymap.get(), layout, {XKB_KEY_Shift_L, XKB_KEY_Shift_R});
    out.m_control = keyOf(keymap.get(), layout, {XKB_KEY_Control_L, XKB_KEY_Control_R});
    out.m_alt = keyOf(keymap.get(), layout, {XKB_KEY_Alt_L, XKB_KEY_Meta_L, XKB_KEY_Alt_R});
    const std::uint32_t level3 = keyOf(keymap.get(), layout, {XKB_KEY_ISO_Level3_Shift});

    // The modifier combinations to try, fewest keys first.
    std::vector<std::vector<std::uint32_t>> combinations{{}};
    if (out.m_shift)
        combinations.push_back({out.m_shift});
    if (level3) {
        combinations.push_back({level3});
        if (out.m_shift)
            combinations.push_back({out.m_shift, level3});
    }
    std::unique_ptr<xkb_state, StateDeleter> state(xkb_state_new(keymap.get()));
    if (!state)
        return std::nullopt;
    // Each combination gets a fresh state, so no modifier stays held from the one before.
    for (const auto &mods : combinations) {
        // The layout locked as the compositor has it, the modifier keys held.
        std::unique_ptr<xkb_state, StateDeleter> held(xkb_state_new(keymap.get()));
        // All modifier masks are 0, so the places found hold with Caps Lock and Num Lock off.
        xkb_state_update_mask(held.get(), 0, 0, 0, 0, 0, layout);
        for (std::uint32_t m : mods)
            xkb_state_update_key(held.get(), m + EvdevOffset, XKB_KEY_DOWN);
        // Starts at 9 at the lowest, so that no place gets evdev code 0.
        for (xkb_keycode_t k = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap.get()), EvdevOffset + 1);
             k <= LastXKeycode && k <= xkb_keymap_max_keycode(keymap.get()); ++k) {
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(held.get(), k);
            if (sym == XKB_KEY_NoSymbol || !isCharacterKeysym(sym))
                continue;
            const char32_t c = xkb_state_key_get_utf32(held.get(), k);
            // Drops keys without a character, which give 0, and control characters, such as the
            // 0x0d of Enter.
            if (c < 0x20 || c == 0x7f)
                continue;
            // The first place found stays, so a character gets the fewest modifiers, then the
            // lowest key code. On a US layout 'a' comes from xkb key 38 with nothing held and is
            // stored as code 30 with no modifiers; 'A' turns up in the Shift pass as code 30 with
            // the Shift key's code, 42.
            out.m_places.try_emplace(c, LayoutPlace{k - EvdevOffset, mods});
        }
    }
    return out;
}

} // namespace brindle::platform
