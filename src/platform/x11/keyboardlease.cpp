#include "keyboardlease_p.h"

#include "x11native_p.h"

#include <algorithm>
#include <array>
#include <utility>

namespace brindle::platform {

KeyImage imageOf(XkbDescPtr xkb, int code)
{
    KeyImage key;
    const XkbSymMapRec &map = xkb->map->key_sym_map[code];
    key.groupInfo = map.group_info;
    const int groups = key.groups();
    key.width = groups > 0 ? XkbKeyGroupsWidth(xkb, code) : 0;
    for (int g = 0; g < groups; ++g)
        key.types[std::size_t(g)] = map.kt_index[g];
    const KeySym *syms = XkbKeySymsPtr(xkb, code);
    key.syms.assign(syms, syms + groups * key.width);
    return key;
}

bool putImage(XkbDescPtr xkb, int code, const KeyImage &image)
{
    const int n = image.groups() * image.width;
    KeySym *out = XkbResizeKeySyms(xkb, KeyCode(code), n);
    if (!out && n > 0)
        return false;
    std::copy(image.syms.begin(), image.syms.end(), out);
    XkbSymMapPtr map = &xkb->map->key_sym_map[code];
    for (int g = 0; g < XkbNumKbdGroups; ++g)
        map->kt_index[g] = image.types[std::size_t(g)];
    map->group_info = (unsigned char)image.groupInfo;
    map->width = (unsigned char)image.width;
    return true;
}

KeyboardLease::KeyboardLease(Display *dpy, const X11KeyTable &table, KeyboardJournal *journal)
    : m_dpy(dpy), m_table(table), m_journal(journal)
{
    m_layoutGroups.fill(-1);
}

KeyboardLease::~KeyboardLease() = default;

bool KeyboardLease::take()
{
    m_working.reset(XkbGetMap(
        m_dpy, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask | XkbKeyActionsMask, XkbUseCoreKbd));
    m_pool = SpareKeyPool();
    m_layoutGroups.fill(-1);
    return bool(m_working);
}

void KeyboardLease::survey(int levels)
{
    XkbDescPtr xkb = m_working.get();
    m_layoutWidest = 0;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
        m_layoutWidest = std::max(m_layoutWidest, int(XkbKeyNumGroups(xkb, kc)));
    m_pool = SpareKeyPool(surveyPlaces(m_dpy, xkb, levels, m_layoutGroups));
    if (m_journal)
        m_journal->setLayout(m_layoutWidest, unsigned(ShiftMask) | m_table.modifierKeys().level3Mask);
}

void KeyboardLease::setUserState(int group, unsigned mods)
{
    m_userGroup = group;
    m_userMods = mods;
    if (m_journal && !m_inCall)
        m_journal->setUser(group, mods);
}

void KeyboardLease::clear()
{
    m_working.reset();
    m_original.reset();
    m_sentKeys.clear();
    m_ownSerials.clear();
}

// Whether the key `code` of ours has in `now` what we last wrote to it (as it was before
// our first change, if we never did): otherwise someone else has changed the keymap since (a
// desktop that switches layouts by loading a new keymap, say), and the places of ours on it
// no longer type what the pool says.
bool KeyboardLease::serverHasOurs(XkbDescPtr now, int code) const
{
    const auto it = m_sentKeys.find(code);
    return imageOf(now, code).sameAs(it != m_sentKeys.end() ? it->second : imageOf(m_original.get(), code));
}

// Asked before each call while places of ours are bound, at the price of a round trip: a
// character typed on a place the keymap no longer has would come out as some other one.
bool KeyboardLease::stillOurs()
{
    if (!m_remapped || m_changedHigh < m_changedLow)
        return true;
    const XkbDesc now(XkbGetMap(m_dpy, XkbKeySymsMask, XkbUseCoreKbd));
    if (!now)
        return false;
    for (int code = m_changedLow; code <= m_changedHigh; ++code)
        if (carriesOurs(code) && !serverHasOurs(now.get(), code))
            return false;
    return true;
}

bool KeyboardLease::keymapUnchanged()
{
    if (!m_working)
        return true;
    const XkbDesc now(XkbGetMap(m_dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    XkbDescPtr planned = m_working.get();
    if (!now || now->min_key_code != planned->min_key_code || now->max_key_code != planned->max_key_code ||
        now->map->num_types != planned->map->num_types)
        return false;
    for (int code = planned->min_key_code; code <= planned->max_key_code; ++code) {
        const KeyImage there = imageOf(now.get(), code);
        if (const auto it = m_sentKeys.find(code); it != m_sentKeys.end()) {
            if (!there.sameAs(it->second))
                return false;
        } else if (!there.sameAs(
                       imageOf(carriesOurs(code) && m_original ? m_original.get() : planned, code))) {
            return false;
        }
    }
    return true;
}

// Our copy of `code` in the working map: the layout's groups as they were, then ours, two
// or four levels each (Shift picks the second, AltGr the third, Caps Lock does nothing), as
// many as the highest bound place needs. A key with nothing of ours bound is exactly as it
// was.
void KeyboardLease::composeKey(int code)
{
    XkbDescPtr xkb = m_working.get();
    XkbDescPtr was = m_original.get();
    const int own = m_layoutGroups[std::size_t(code)];
    KeySym syms[XkbNumKbdGroups][4] = {};
    int groups = own;
    for (const SpareKeyPool::Slot &slot : m_pool.all()) {
        if (slot.keycode == code && slot.bound != 0) {
            syms[slot.group][slot.level] = slot.bound;
            groups = std::max(groups, slot.group + 1);
        }
    }
    if (groups == own) {
        const int n = XkbKeyNumSyms(was, code);
        KeySym *out = XkbResizeKeySyms(xkb, KeyCode(code), n);
        if (!out && n > 0)
            return;
        std::copy_n(XkbKeySymsPtr(was, code), n, out);
        xkb->map->key_sym_map[code] = was->map->key_sym_map[code];
        xkb->map->key_sym_map[code].offset = (unsigned short)(out - xkb->map->syms);
        return;
    }
    bool four[XkbNumKbdGroups] = {};
    bool anyFour = false;
    for (int g = own; g < groups; ++g) {
        four[g] = syms[g][2] != NoSymbol || syms[g][3] != NoSymbol;
        anyFour = anyFour || four[g];
        // An empty place repeats its neighbour, as a layout's one-symbol keys do.
        for (int level : {0, 2}) {
            if (syms[g][level] == NoSymbol)
                syms[g][level] = syms[g][level + 1];
            if (syms[g][level + 1] == NoSymbol)
                syms[g][level + 1] = syms[g][level];
        }
    }
    const int ownWidth = own > 0 ? XkbKeyGroupsWidth(was, code) : 0;
    const int width = std::max(ownWidth, anyFour ? 4 : 2);
    KeySym *out = XkbResizeKeySyms(xkb, KeyCode(code), width * groups);
    if (!out)
        return;
    std::fill_n(out, width * groups, KeySym(NoSymbol));
    const XkbSymMapRec &wasMap = was->map->key_sym_map[code];
    XkbSymMapPtr map = &xkb->map->key_sym_map[code];
    for (int g = 0; g < XkbNumKbdGroups; ++g) {
        if (g < own) {
            map->kt_index[g] = wasMap.kt_index[g];
            for (int level = 0; level < ownWidth; ++level)
                out[g * width + level] = XkbKeySymEntry(was, code, level, g);
        } else {
            map->kt_index[g] = (unsigned char)(four[g] ? m_table.fourLevelType() : XkbTwoLevelIndex);
            if (g < groups)
                std::copy_n(syms[g], four[g] ? 4 : 2, out + g * width);
        }
    }
    // Out of range as the layout had it; never used: the user's group stays in the layout's.
    map->group_info = XkbSetNumGroups(own > 0 ? wasMap.group_info : 0, groups);
    map->width = (unsigned char)width;
}

// What the journal holds: every key whose confirmed or coming copy differs from the
// original, with both, since the server has one or the other should we die now.
bool KeyboardLease::writeJournal(const Pending &pending)
{
    if (!m_journal)
        return true;
    std::vector<JournalKey> keys;
    std::array<bool, 256> done{};
    auto add = [&](int code, const KeyImage *coming) {
        if (std::exchange(done[std::size_t(code)], true))
            return;
        JournalKey key{code, imageOf(m_original.get(), code), {}};
        if (const auto it = m_sentKeys.find(code); it != m_sentKeys.end() && !it->second.sameAs(key.original))
            key.ours.push_back(it->second);
        if (coming && !coming->sameAs(key.original) &&
            (key.ours.empty() || !coming->sameAs(key.ours.front())))
            key.ours.push_back(*coming);
        if (!key.ours.empty())
            keys.push_back(std::move(key));
    };
    for (const auto &[code, image] : pending)
        add(code, &image);
    for (const auto &[code, image] : m_sentKeys)
        add(code, nullptr);
    return m_journal->writeKeys(keys);
}

void KeyboardLease::commit(const Pending &pending)
{
    for (const auto &[code, image] : pending)
        m_sentKeys[code] = image;
}

// Sends the keys from low to high in one request, ours as the working map has them and the
// others in between exactly as the server has them now, read just before: a change never
// puts back a stale copy of a key that is not ours (the user may have switched layouts
// since the job began). A key of ours that someone else has changed since we last wrote it
// is left as the server has it (Partly). One request per run of adjacent keys of ours
// would touch no other key at all, but Xvfb's 19 spare keys alone lie in 17 runs: 17
// notifies per change, each making every client refetch (a Qt client rebuilds its keymap,
// openbox regrabs its key bindings), and a Qt text box then typed a fifth of a text wrong
// (see bench/README.md). `pending` receives what each key of ours gets; the caller commits
// it once the server has taken the change.
KeyboardLease::Sent KeyboardLease::sendSpan(int low, int high, bool journal, Pending &pending)
{
    // Read into a map of its own: Xlib leaves a key the reply has no symbols for as the map
    // it reads into had it.
    const XkbDesc now(XkbGetMap(m_dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    if (!now)
        return Sent::No;
    XkbDescPtr ours = m_working.get();
    XkbDescPtr out = now.get();
    bool intact = true;
    for (int code = low; code <= high; ++code) {
        if (!carriesOurs(code))
            continue;
        if (!serverHasOurs(out, code)) {
            intact = false;
            continue;
        }
        const int n = XkbKeyNumSyms(ours, code);
        KeySym *syms = XkbResizeKeySyms(out, KeyCode(code), n);
        if (!syms && n > 0)
            return Sent::No;
        std::copy_n(XkbKeySymsPtr(ours, code), n, syms);
        const unsigned short offset = out->map->key_sym_map[code].offset;
        out->map->key_sym_map[code] = ours->map->key_sym_map[code];
        out->map->key_sym_map[code].offset = offset;
        pending.emplace_back(code, imageOf(out, code));
    }
    // Written down before it is made: should we die right after, whoever finds the journal
    // knows what to put back.
    if (journal && !writeJournal(pending))
        return Sent::No;
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = KeyCode(low);
    changes.num_key_syms = (unsigned char)(high - low + 1);
    m_ownSerials.push_back(NextRequest(m_dpy));
    XkbChangeMap(m_dpy, out, &changes);
    return intact ? Sent::Intact : Sent::Partly;
}

bool KeyboardLease::bind(const std::vector<SpareKeyPool::Rebind> &rebinds)
{
    if (rebinds.empty())
        return true;
    if (!m_original) {
        m_original.reset(XkbGetMap(m_dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
        if (!m_original)
            return false;
    }
    m_pool.apply(rebinds);
    const auto &slots = m_pool.all();
    int low = 256, high = -1;
    std::array<bool, 256> touched{}; // a key holds up to 16 places: composed once
    for (const SpareKeyPool::Rebind &r : rebinds) {
        const int code = slots[r.slot].keycode;
        low = std::min(low, code);
        high = std::max(high, code);
        if (!std::exchange(touched[std::size_t(code)], true))
            composeKey(code);
    }

    X11ErrorTrap trap(m_dpy);
    Pending pending;
    const Sent sent = sendSpan(low, high, true, pending);
    if (sent != Sent::No) {
        m_changedLow = std::min(m_changedLow, low);
        m_changedHigh = std::max(m_changedHigh, high);
        m_remapped = true;
    }
    // Once the server has processed the change, every notify about it is queued to each
    // client ahead of any key we send next.
    const bool taken = trap.sync() == 0;
    if (taken)
        commit(pending);
    if (!taken || sent != Sent::Intact) {
        for (const SpareKeyPool::Rebind &r : rebinds)
            m_pool.unbind(r.slot);
        return false;
    }
    return true;
}

void KeyboardLease::restore()
{
    if (!m_remapped)
        return;
    m_pool.unbindAll();
    if (m_original && m_working && m_changedHigh >= m_changedLow) {
        // Every key of ours exactly as it was.
        for (int code = m_changedLow; code <= m_changedHigh; ++code)
            if (carriesOurs(code))
                composeKey(code);
        Pending pending;
        if (sendSpan(m_changedLow, m_changedHigh, false, pending) != Sent::No)
            commit(pending);
    }
    m_changedLow = 256;
    m_changedHigh = -1;
    XSync(m_dpy, False);
    m_remapped = false;
    if (m_journal)
        m_journal->clearKeys();
}

// A place of ours is typed with the keyboard's group locked to the place's group, and the
// modifiers of its level (Shift, AltGr) locked too, for the key alone. The lock is a request
// on the same connection as the fake keys, so the server takes it before the key that
// follows and stamps the key's event with the group and modifiers; every client gets the
// state change ahead of the key. Locking the level instead of pressing Shift and AltGr
// around the key halves the events of most characters, and the target's work with them
// (see targetpacer.h). Back to the user's group and locks before any key of the layout and
// at the end of every call, whatever way it ends, so the user's state is never left
// changed. Real keys never go down while the state is ours; the modifiers a key string asks
// for around a place of ours have fewer groups and wrap back into their own.
void KeyboardLease::lock(int group, unsigned mods)
{
    const unsigned levelMods = unsigned(ShiftMask) | m_table.modifierKeys().level3Mask;
    const int wantedGroup = group < 0 ? m_userGroup : group;
    const unsigned wantedMods = group < 0 ? (m_userMods & levelMods) : (mods & levelMods);
    const int nowGroup = m_groupLocked < 0 ? m_userGroup : m_groupLocked;
    const unsigned nowMods = m_groupLocked < 0 ? (m_userMods & levelMods) : m_modsLocked;
    if ((wantedMods != nowMods || wantedGroup != nowGroup) && !m_inCall) {
        // Whoever finds us gone must know that the locks may be ours, not the user's.
        if (m_journal)
            m_journal->setInCall(true);
        m_inCall = true;
    }
    // A state notify costs the target next to nothing: it is not counted as an event.
    if (wantedMods != nowMods)
        XkbLockModifiers(m_dpy, XkbUseCoreKbd, levelMods, wantedMods);
    if (wantedGroup != nowGroup)
        XkbLockGroup(m_dpy, XkbUseCoreKbd, unsigned(wantedGroup));
    m_groupLocked = group;
    m_modsLocked = wantedMods;
}

void KeyboardLease::endCall()
{
    if (!m_inCall)
        return;
    if (m_journal)
        m_journal->setInCall(false);
    m_inCall = false;
}

bool KeyboardLease::ownChange(unsigned long serial) const
{
    return std::find(m_ownSerials.begin(), m_ownSerials.end(), serial) != m_ownSerials.end();
}

void KeyboardLease::restoreLeft(Display *dpy, const std::vector<JournalKey> &keys,
                                const std::optional<LockState> &state)
{
    X11ErrorTrap trap(dpy);
    // Before the keys: with our groups gone the server folds a locked group beyond the
    // layout's back into it, and it could no longer be told from the user's own.
    XkbStateRec now{};
    XkbGetState(dpy, XkbUseCoreKbd, &now);

    bool placesWereThere = false;
    if (!keys.empty()) {
        using Desc = std::unique_ptr<XkbDescRec, XkbFree>;
        const Desc map(XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
        if (map) {
            int low = 256, high = -1;
            for (const JournalKey &key : keys) {
                if (key.keycode < map->min_key_code || key.keycode > map->max_key_code)
                    continue;
                const KeyImage there = imageOf(map.get(), key.keycode);
                // Only what is still as we wrote it: a keymap loaded since stays as loaded.
                const bool ours = std::any_of(key.ours.begin(), key.ours.end(),
                                              [&](const KeyImage &image) { return image.sameAs(there); });
                if (!ours || there.sameAs(key.original))
                    continue;
                const bool typesKnown = std::all_of(
                    key.original.types.begin(), key.original.types.begin() + key.original.groups(),
                    [&](unsigned char type) { return type < map->map->num_types; });
                if (!typesKnown || !putImage(map.get(), key.keycode, key.original))
                    continue;
                low = std::min(low, key.keycode);
                high = std::max(high, key.keycode);
            }
            placesWereThere = high >= low;
            if (high >= low) {
                XkbMapChangesRec changes{};
                changes.changed = XkbKeySymsMask;
                changes.first_key_sym = KeyCode(low);
                changes.num_key_syms = (unsigned char)(high - low + 1);
                XkbChangeMap(dpy, map.get(), &changes);
            }
        }
    }

    if (state) {
        const unsigned level = state->levelMods;
        const bool borrowedGroup =
            placesWereThere && state->layoutGroups > 0 && now.locked_group >= state->layoutGroups;
        // Mid-call the locks may be ours; between calls they are the user's, unless the group
        // is one only our places had (a layout with more groups loaded since is the user's).
        if ((state->inCall || borrowedGroup) && now.locked_group != state->userGroup)
            XkbLockGroup(dpy, XkbUseCoreKbd, unsigned(state->userGroup));
        if (state->inCall && (now.locked_mods & level) != (state->userMods & level))
            XkbLockModifiers(dpy, XkbUseCoreKbd, level, state->userMods & level);
    }
    trap.sync();
}

} // namespace brindle::platform
