#include "x11keytable_p.h"

#include <algorithm>
#include <bit>

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace brindle::platform {

namespace {

bool isKeypad(KeySym ks)
{
    // KP_1 and its kind also stand for "1", but what they type depends on NumLock and
    // some programs treat them as navigation keys.
    return ks >= XK_KP_Space && ks <= XK_KP_9;
}

} // namespace

KeySym namedKeySym(NamedKey key)
{
    switch (key) {
    case NamedKey::Enter:
        return XK_Return;
    case NamedKey::Tab:
        return XK_Tab;
    case NamedKey::Escape:
        return XK_Escape;
    case NamedKey::Backspace:
        return XK_BackSpace;
    case NamedKey::Delete:
        return XK_Delete;
    case NamedKey::Insert:
        return XK_Insert;
    case NamedKey::Home:
        return XK_Home;
    case NamedKey::End:
        return XK_End;
    case NamedKey::PageUp:
        return XK_Prior;
    case NamedKey::PageDown:
        return XK_Next;
    case NamedKey::Up:
        return XK_Up;
    case NamedKey::Down:
        return XK_Down;
    case NamedKey::Left:
        return XK_Left;
    case NamedKey::Right:
        return XK_Right;
    default:
        break;
    }
    const int f = int(key) - int(NamedKey::F1);
    if (f >= 0 && f < 16)
        return XK_F1 + KeySym(f);
    return NoSymbol;
}

// The keysym that stands for a code point: Latin-1 keysyms equal their code points,
// everything else has a Unicode keysym.
KeySym unicodeKeySym(char32_t c)
{
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return KeySym(c);
    return KeySym(0x01000000 + c);
}

// The key table of the layout group that is active now, with the locks now in force: the
// user may switch layouts or press Caps Lock between two lines of a file.
void X11KeyTable::build(XkbDescPtr xkb, int activeGroup, unsigned lockedMods, const LayoutGroups &ours)
{
    m_group = activeGroup;
    m_locks = lockedMods;

    const int minKey = xkb->min_key_code;
    const int maxKey = xkb->max_key_code;

    // The group a key actually uses when the keyboard is in activeGroup.
    auto groupOf = [&](int kc) -> int {
        const int groups = XkbKeyNumGroups(xkb, kc);
        if (groups <= 0)
            return -1;
        if (activeGroup < groups)
            return activeGroup;
        const unsigned char info = XkbKeyGroupInfo(xkb, kc);
        switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange:
            return groups - 1;
        case XkbRedirectIntoRange: {
            const int g = XkbOutOfRangeGroupNumber(info);
            return g < groups ? g : 0;
        }
        default:
            return activeGroup % groups;
        }
    };
    auto keyFor = [&](std::initializer_list<KeySym> wanted) -> KeyCode {
        for (KeySym ks : wanted) {
            for (int kc = minKey; kc <= maxKey; ++kc) {
                const int g = groupOf(kc);
                if (g >= 0 && XkbKeySymEntry(xkb, kc, 0, g) == ks)
                    return KeyCode(kc);
            }
        }
        return 0;
    };
    m_keys.shift = keyFor({XK_Shift_L, XK_Shift_R});
    m_keys.control = keyFor({XK_Control_L, XK_Control_R});
    m_keys.alt = keyFor({XK_Alt_L, XK_Alt_R, XK_Meta_L});
    m_keys.level3 = keyFor({XK_ISO_Level3_Shift});
    m_keys.altMask = m_keys.alt ? xkb->map->modmap[m_keys.alt] : 0;
    m_keys.level3Mask = m_keys.level3 ? xkb->map->modmap[m_keys.level3] : 0;
    const unsigned shiftMask = m_keys.shift ? unsigned(ShiftMask) : 0;
    const unsigned level3Mask = m_keys.level3Mask;

    // A key type of the layout that gives four levels the usual way (AltGr layouts have
    // one): with it a spare key holds four characters instead of two, which doubles the
    // characters a text can use before slots have to be rebound.
    m_fourLevelType = -1;
    if (shiftMask && level3Mask && level3Mask != shiftMask) {
        for (int t = 0; t < xkb->map->num_types && m_fourLevelType < 0; ++t) {
            const XkbKeyTypeRec &type = xkb->map->types[t];
            if (type.num_levels != 4 || type.mods.mask != (shiftMask | level3Mask))
                continue;
            int found = 0;
            for (int e = 0; e < type.map_count; ++e) {
                const XkbKTMapEntryRec &entry = type.map[e];
                if (!entry.active)
                    continue;
                if ((entry.mods.mask == shiftMask && entry.level == 1) ||
                    (entry.mods.mask == level3Mask && entry.level == 2) ||
                    (entry.mods.mask == (shiftMask | level3Mask) && entry.level == 3))
                    ++found;
            }
            if (found == 3)
                m_fourLevelType = t;
        }
    }

    // The modifier sets we can hold, fewest keys first so the simplest way wins.
    std::vector<unsigned> combos{0};
    if (shiftMask)
        combos.push_back(shiftMask);
    if (level3Mask) {
        combos.push_back(level3Mask);
        if (shiftMask)
            combos.push_back(shiftMask | level3Mask);
    }

    m_byKeysym.clear();
    m_byCodepoint.clear();
    for (int kc = minKey; kc <= maxKey; ++kc) {
        const int g = groupOf(kc);
        if (g < 0 || ours[std::size_t(kc)] == 0) // a spare key holds our bindings, not the layout's
            continue;
        XkbKeyTypePtr type = XkbKeyKeyType(xkb, kc, g);
        const int width = XkbKeyGroupWidth(xkb, kc, g);
        for (unsigned held : combos) {
            // Locked modifiers (Caps Lock, NumLock) count as held: the level a key gives
            // is what the server will compute with them.
            const unsigned effective = (held | lockedMods) & type->mods.mask;
            int level = 0;
            for (int e = 0; e < type->map_count; ++e) {
                const XkbKTMapEntryRec &entry = type->map[e];
                if (entry.active && entry.mods.mask == effective) {
                    level = entry.level;
                    break;
                }
            }
            if (level >= width)
                continue;
            const KeySym ks = XkbKeySymEntry(xkb, kc, level, g);
            if (ks == NoSymbol)
                continue;
            auto it = m_byKeysym.find(ks);
            if (it == m_byKeysym.end() || std::popcount(held) < std::popcount(it->second.mods))
                m_byKeysym[ks] = Stroke{KeyCode(kc), held};
        }
    }
    for (const auto &[ks, stroke] : m_byKeysym) {
        if (isKeypad(ks))
            continue;
        // Legacy keysyms (Cyrillic_zhe, EuroSign, ...) are how most layouts spell
        // non-Latin-1 characters.
        const char32_t cp = xkb_keysym_to_utf32(ks);
        if (cp < 0x20 || cp == 0x7f)
            continue;
        auto it = m_byCodepoint.find(cp);
        if (it == m_byCodepoint.end() || std::popcount(stroke.mods) < std::popcount(it->second.mods))
            m_byCodepoint[cp] = stroke;
    }
}

void X11KeyTable::clear()
{
    m_byKeysym.clear();
    m_byCodepoint.clear();
}

std::optional<Stroke> X11KeyTable::find(KeySym keysym, char32_t character) const
{
    if (auto it = m_byKeysym.find(keysym); it != m_byKeysym.end())
        return it->second;
    if (character) {
        if (auto it = m_byCodepoint.find(character); it != m_byCodepoint.end())
            return it->second;
    }
    return std::nullopt;
}

// Two kinds of keys hold our places, all typed with the keyboard's group and the place's
// level locked for the key alone, so the user's typing never meets them:
// - Spare keycodes, with no symbol in any group. Xvfb's default keymap has 19, scattered
//   between real keys; each holds two characters (the second typed with Shift), or four
//   with a four-level type, in each of the four keyboard groups XKB allows.
// - The groups a layout leaves unused on its character keys: with a one-group layout,
//   groups two to four of every letter, digit and punctuation key. Only keys with as many
//   groups as the layout's widest, no actions and no modifier: the user's group never
//   reaches past the layout's groups, so those keys type as before, and no modifier or
//   group-switch key changes meaning. On Xvfb with "us" that is 52 keys, 624 places more.
// The more places, the fewer mapping changes, and each costs the target far more than the
// keys it serves (see targetpacer.h): prose with 2,000 distinct characters needed 28 with
// the spare keys alone and needs 7 with both. The spare keys come first, in them the first
// group, bare keys first, then Shift, then AltGr.
// Four levels is as far as a place can go. Levels five to eight would need a key type that
// picks them with a modifier the layout leaves free. The layout's eight-level types pick
// them with a modifier it binds to no key, and a type changed or added mid-job is lost on
// every Xlib client that has read the keymap already: told of a change, Xlib refetches the
// keys' symbols and type indices, never the types (xterm typed level five as level one),
// and an added type's index would lie past the end of its table. Keys that type no
// character are out too, grabs or not: a browser reports a key's physical code with the
// character (Enter, for a place on Return), and a page may act on that.
std::vector<SpareKeyPool::Slot> surveyPlaces(Display *dpy, XkbDescPtr xkb, int levels, LayoutGroups &ours)
{
    ours.fill(-1);
    const int minKey = xkb->min_key_code;
    const int maxKey = xkb->max_key_code;
    std::vector<SpareKeyPool::Slot> slots;
    int layoutWidest = 0;
    for (int kc = minKey; kc <= maxKey; ++kc)
        layoutWidest = std::max(layoutWidest, int(XkbKeyNumGroups(xkb, kc)));
    // A window manager or a hotkey daemon may hold a passive grab on a key (openbox grabs
    // Print with no modifier): pressed, it goes to them and not to the target, whatever the
    // group. Nobody grabs a key that types a character, bare or with Shift or AltGr, since
    // that would take it from every text field; the space bar is left out all the same.
    auto typesCharacter = [&](int kc) {
        const char32_t c = xkb_keysym_to_utf32(XkbKeySymEntry(xkb, kc, 0, 0));
        return c > 0x20 && c != 0x7f;
    };
    int perKeycode = 0;
    KeySym *core = XGetKeyboardMapping(dpy, KeyCode(minKey), maxKey - minKey + 1, &perKeycode);
    if (core) {
        for (int kc = minKey; kc <= maxKey; ++kc) {
            const KeySym *row = core + (kc - minKey) * perKeycode;
            const bool blank = std::all_of(row, row + perKeycode, [](KeySym s) { return s == NoSymbol; });
            const int groups = XkbKeyNumGroups(xkb, kc);
            if (groups == 0 && blank)
                ours[std::size_t(kc)] = 0;
            else if (groups > 0 && groups == layoutWidest && groups < XkbNumKbdGroups && typesCharacter(kc) &&
                     !XkbKeyHasActions(xkb, kc) && xkb->map->modmap[kc] == 0)
                ours[std::size_t(kc)] = (signed char)groups;
        }
        XFree(core);
    }
    for (const bool spare : {true, false}) {
        for (int group = 0; group < XkbNumKbdGroups; ++group) {
            for (int level = 0; level < levels; ++level) {
                for (int kc = minKey; kc <= maxKey; ++kc) {
                    const int own = ours[std::size_t(kc)];
                    if ((own == 0) == spare && own >= 0 && group >= own)
                        slots.push_back(SpareKeyPool::Slot{kc, level, 0, group});
                }
            }
        }
    }
    return slots;
}

} // namespace brindle::platform
