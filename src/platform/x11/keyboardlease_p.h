#pragma once

// Private to src/platform/x11: the .cpp files here include it, no header does.

#include "keyboardjournal.h"
#include "sparekeypool.h"
#include "x11keytable_p.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <X11/XKBlib.h>

namespace brindle::platform {

// A key's symbols as an XKB description has them, and back.
KeyImage imageOf(XkbDescPtr xkb, int code);
bool putImage(XkbDescPtr xkb, int code, const KeyImage &image);

// The keyboard as a job borrows it: which places carry which character and the keymap
// changes that bind them, the group and level locked for a key typed on a place, and all
// that is needed to give the keyboard back: at the end of the job, at once when the
// program must end, and through the journal after our death. Each keymap change is
// written down before it is made; the injector decides when a change may be made (the
// target has to be through the keys typed before it) and drives the typing.
class KeyboardLease final {
public:
    // The table tells how a place's level is typed; both must outlive the lease. Without a
    // journal nothing outlives the process.
    KeyboardLease(Display *dpy, const X11KeyTable &table, KeyboardJournal *journal);
    ~KeyboardLease();
    KeyboardLease(const KeyboardLease &) = delete;
    KeyboardLease &operator=(const KeyboardLease &) = delete;

    // Reads the keymap as the job finds it; false when it cannot be read.
    bool take();
    bool taken() const { return bool(m_working); }
    // The keymap with our bindings, and which of its keys carry places of ours.
    XkbDescPtr keymap() const { return m_working.get(); }
    const LayoutGroups &layoutGroups() const { return m_layoutGroups; }
    // Finds the places, `levels` to each group of a key, once the table is built.
    void survey(int levels);
    const SpareKeyPool &pool() const { return m_pool; }

    // The user's locked group and modifiers, as a call finds them before it locks any.
    void setUserState(int group, unsigned mods);

    // One mapping change: the slots of `rebinds` take their new keysyms. False, with the
    // changed slots unbound, when the change could not be made or a key of ours has been
    // changed by someone else since.
    bool bind(const std::vector<SpareKeyPool::Rebind> &rebinds);
    // Whether every key we changed still has what we wrote (a round trip).
    bool stillOurs();
    // Whether every key of the keymap is as the job planned with: the layout's as the job
    // found them and ours as we wrote them (a round trip, and the whole keymap).
    bool keymapUnchanged();
    bool changed() const { return m_remapped; }
    // Every key of ours back as it was, where it still has what we wrote; the journal is
    // then cleared.
    void restore();

    // Locks the group and level modifiers a place is typed with; a group of -1 puts the
    // user's back. Requests only: the caller syncs.
    void lock(int group, unsigned mods);
    void unlock() { lock(-1, 0); }
    bool locked() const { return m_groupLocked >= 0; }
    // The call is over and its last unlock has been taken by the server.
    void endCall();

    // Whether a keymap notify with this serial came from a change of ours.
    bool ownChange(unsigned long serial) const;

    // The job is over: what was read for it is forgotten.
    void clear();

    // Puts back what a journal says was changed, of what is still as it was left; and the
    // user's locked group and modifiers where ours may be in force. For the watchdog and
    // for a start that finds a journal left behind.
    static void restoreLeft(Display *dpy, const std::vector<JournalKey> &keys,
                            const std::optional<LockState> &state);

private:
    struct XkbFree {
        void operator()(XkbDescPtr p) const { XkbFreeKeyboard(p, 0, True); }
    };
    using XkbDesc = std::unique_ptr<XkbDescRec, XkbFree>;
    using Pending = std::vector<std::pair<int, KeyImage>>;

    bool carriesOurs(int code) const { return m_layoutGroups[std::size_t(code)] >= 0; }
    bool serverHasOurs(XkbDescPtr now, int code) const;
    void composeKey(int code);
    enum class Sent { No, Intact, Partly };
    Sent sendSpan(int low, int high, bool journal, Pending &pending);
    bool writeJournal(const Pending &pending);
    void commit(const Pending &pending);

    Display *m_dpy;
    const X11KeyTable &m_table;
    KeyboardJournal *m_journal;
    XkbDesc m_working;  // the server's map with our bindings
    XkbDesc m_original; // as it was before the job's first binding
    LayoutGroups m_layoutGroups{};
    int m_layoutWidest = 0;
    SpareKeyPool m_pool;
    int m_changedLow = 256, m_changedHigh = -1; // the keys that differ from the original lie in here
    bool m_remapped = false;
    std::unordered_map<int, KeyImage> m_sentKeys; // what the server confirmed we wrote to a key
    std::vector<unsigned long> m_ownSerials;      // of our mapping changes in this job

    int m_userGroup = 0;
    unsigned m_userMods = 0;
    int m_groupLocked = -1;    // the group we locked for a place of ours; -1: the user's is in force
    unsigned m_modsLocked = 0; // and the level's modifiers locked with it
    bool m_inCall = false;     // the journal says locks of ours may be in force
};

} // namespace brindle::platform
