#include "gnomekeymap.h"

#include "platform/mainblock.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

namespace brindle::platform {

namespace {

struct NamedKeysym final {
    NamedKey key;
    xkb_keysym_t keysym;
};

// The size must match the rows: too few would leave zeroed entries at the end, which the search
// would also compare.
constexpr std::array<NamedKeysym, 30> NamedKeysyms{{
    {NamedKey::Enter, XKB_KEY_Return},  {NamedKey::Tab, XKB_KEY_Tab},
    {NamedKey::Escape, XKB_KEY_Escape}, {NamedKey::Backspace, XKB_KEY_BackSpace},
    {NamedKey::Delete, XKB_KEY_Delete}, {NamedKey::Insert, XKB_KEY_Insert},
    {NamedKey::Home, XKB_KEY_Home},     {NamedKey::End, XKB_KEY_End},
    {NamedKey::PageUp, XKB_KEY_Prior},  {NamedKey::PageDown, XKB_KEY_Next},
    {NamedKey::Up, XKB_KEY_Up},         {NamedKey::Down, XKB_KEY_Down},
    {NamedKey::Left, XKB_KEY_Left},     {NamedKey::Right, XKB_KEY_Right},
    {NamedKey::F1, XKB_KEY_F1},         {NamedKey::F2, XKB_KEY_F2},
    {NamedKey::F3, XKB_KEY_F3},         {NamedKey::F4, XKB_KEY_F4},
    {NamedKey::F5, XKB_KEY_F5},         {NamedKey::F6, XKB_KEY_F6},
    {NamedKey::F7, XKB_KEY_F7},         {NamedKey::F8, XKB_KEY_F8},
    {NamedKey::F9, XKB_KEY_F9},         {NamedKey::F10, XKB_KEY_F10},
    {NamedKey::F11, XKB_KEY_F11},       {NamedKey::F12, XKB_KEY_F12},
    {NamedKey::F13, XKB_KEY_F13},       {NamedKey::F14, XKB_KEY_F14},
    {NamedKey::F15, XKB_KEY_F15},       {NamedKey::F16, XKB_KEY_F16},
}};

bool namedKeysym(xkb_keysym_t sym)
{
    return std::any_of(NamedKeysyms.begin(), NamedKeysyms.end(),
                       [sym](const NamedKeysym &n) { return n.keysym == sym; });
}

// Whether a key may type `sym`: a character only from the main block or the space bar (the
// keypad's parentheses give "(" and ")" with no modifier, and a browser takes them for
// keypad keys with no code), a named key from wherever the layout has it.
bool mayType(xkb_keycode_t code, xkb_keysym_t sym)
{
    const std::uint32_t evdev = code - 8;
    return isMainBlockCharacterCode(evdev) || evdev == SpaceCode || namedKeysym(sym);
}

} // namespace

struct GnomeKeymap::Table final {
    std::unordered_map<xkb_keysym_t, Place> places;      // the first, fewest modifiers found
    std::unordered_map<int, std::uint32_t> modifierKeys; // Modifier bit -> key code
};

GnomeKeymap::GnomeKeymap(std::unique_ptr<Table> table) : m_table(std::move(table)) {}
// Defined here, where Table is complete, as destroying the unique_ptr needs. A moved-from keymap
// has no table and must not be asked for keys.
GnomeKeymap::~GnomeKeymap() = default;
GnomeKeymap::GnomeKeymap(GnomeKeymap &&) noexcept = default;
GnomeKeymap &GnomeKeymap::operator=(GnomeKeymap &&) noexcept = default;

std::optional<GnomeKeymap> GnomeKeymap::compile(const Names &names)
{
    // The default include paths, as the shell's: a layout of the user's own in
    // ~/.config/xkb is found here too.
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return std::nullopt;
    const xkb_rule_names rmlvo{"evdev", "pc105+inet", names.layouts.c_str(), names.variants.c_str(),
                               names.options.c_str()};
    xkb_keymap *keymap = xkb_keymap_new_from_names(context, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (!keymap)
        return std::nullopt;
    xkb_state *state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return std::nullopt;
    }

    auto table = std::make_unique<Table>();
    const xkb_layout_index_t group = names.group < xkb_keymap_num_layouts(keymap) ? names.group : 0;
    const auto modMask = [&](const char *name) -> xkb_mod_mask_t {
        const xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap, name);
        return i == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << i;
    };
    const xkb_mod_mask_t shift = modMask(XKB_MOD_NAME_SHIFT), level3 = modMask("Mod5");
    const xkb_mod_mask_t locked =
        (names.capsLock ? modMask(XKB_MOD_NAME_CAPS) : 0) | (names.numLock ? modMask(XKB_MOD_NAME_NUM) : 0);

    // The keys that hold the modifiers, from the plain level of the active group.
    std::unordered_map<xkb_keysym_t, std::uint32_t> firstKey;
    // Key codes past 255 exist for Wayland clients only: an X program behind XWayland
    // could not be typed to with them.
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap),
                        max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, group);
    for (xkb_keycode_t code = min; code <= max; ++code) {
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, code);
        if (sym != XKB_KEY_NoSymbol)
            firstKey.emplace(sym, code);
    }
    const auto keyOf = [&](xkb_keysym_t sym) -> std::optional<std::uint32_t> {
        const auto it = firstKey.find(sym);
        return it == firstKey.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
    };
    if (auto k = keyOf(XKB_KEY_Shift_L))
        table->modifierKeys[ShiftModifier] = *k;
    if (auto k = keyOf(XKB_KEY_Control_L))
        table->modifierKeys[ControlModifier] = *k;
    if (auto k = keyOf(XKB_KEY_Alt_L))
        table->modifierKeys[AltModifier] = *k;
    const std::optional<std::uint32_t> shiftKey = keyOf(XKB_KEY_Shift_L);
    const std::optional<std::uint32_t> level3Key = keyOf(XKB_KEY_ISO_Level3_Shift);

    // Fewest modifiers first, so that a character is typed the plain way where it can be.
    struct Held {
        xkb_mod_mask_t mask;
        std::vector<std::uint32_t> keys;
    };
    std::vector<Held> helds{{0, {}}};
    if (shift && shiftKey)
        helds.push_back({shift, {*shiftKey}});
    if (level3 && level3Key)
        helds.push_back({level3, {*level3Key}});
    if (shift && shiftKey && level3 && level3Key)
        helds.push_back({shift | level3, {*shiftKey, *level3Key}});
    for (const Held &held : helds) {
        xkb_state_update_mask(state, held.mask, 0, locked, 0, 0, group);
        for (xkb_keycode_t code = min; code <= max; ++code) {
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, code);
            if (sym != XKB_KEY_NoSymbol && mayType(code, sym))
                table->places.emplace(sym, Place{code, held.keys});
        }
    }
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    return GnomeKeymap(std::move(table));
}

std::optional<GnomeKeymap::Place> GnomeKeymap::findKeysym(std::uint32_t keysym) const
{
    const auto it = m_table->places.find(keysym);
    if (it == m_table->places.end())
        return std::nullopt;
    return it->second;
}

std::optional<GnomeKeymap::Place> GnomeKeymap::find(char32_t c) const
{
    const xkb_keysym_t sym = xkb_utf32_to_keysym(c);
    // A character that has no keysym ends here, before the table is asked.
    if (sym == XKB_KEY_NoSymbol)
        return std::nullopt;
    return findKeysym(sym);
}

std::optional<GnomeKeymap::Place> GnomeKeymap::find(NamedKey key) const
{
    for (const NamedKeysym &n : NamedKeysyms)
        if (n.key == key)
            return findKeysym(n.keysym);
    return std::nullopt;
}

std::optional<std::uint32_t> GnomeKeymap::modifierKey(Modifier modifier) const
{
    // Takes a single modifier: a combination such as Shift and Control together is no key of this
    // map and gives nothing.
    const auto it = m_table->modifierKeys.find(modifier);
    if (it == m_table->modifierKeys.end())
        return std::nullopt;
    return it->second;
}

} // namespace brindle::platform
