#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::platform {

// One key's symbols as the X server keeps them (its XKB symbol map), in plain numbers.
struct KeyImage final {
    int groupInfo = 0; // the number of groups, and what a group beyond them does
    int width = 0;     // symbols per group
    std::array<unsigned char, 4> types{};
    std::vector<std::uint32_t> syms; // groups × width

    int groups() const { return groupInfo & 0x0f; }
    // Whether the key types the same: what a group beyond the key's does is left out, as
    // nothing of ours ever changes it on its own.
    bool sameAs(const KeyImage &other) const;
};

// A key we changed: what it had before, and what we wrote to it (the last change the
// server confirmed, and the one under way, if any).
struct JournalKey final {
    int keycode = 0;
    KeyImage original;
    std::vector<KeyImage> ours;
};

// The user's locked state around our calls, kept in a small shared file that every write
// reaches at once: a call locks a group and modifiers of ours for each character typed on a
// place of ours, far too often for a file to be rewritten.
struct LockState final {
    bool inCall = false; // locks of ours may be in force
    int userGroup = 0;   // the user's locked group and modifiers, as the call found them
    unsigned userMods = 0;
    unsigned levelMods = 0; // the modifiers a call locks for a place's level
    int layoutGroups = 0;   // how many groups the user's layout has; 0: not known
    long owner = 0;         // the process that made the changes
};

// What this program has changed in one X display's keyboard, written down before each
// change so that whoever finds us gone can put it back: the watchdog, or the next start.
// Private to the user, in the runtime folder (setRuntimeFolder; 0700 folder, 0600 files),
// named after the display and the process:
//   <display>-<pid>.state  the lock state, and an flock held by us and our watchdog for
//                          as long as either lives
//   <display>-<pid>.keys   the keys we changed, replaced whole (written beside, renamed)
//                          at each keymap change; absent while the keymap is as it was
class KeyboardJournal final {
public:
    // This process's journal for `display` (as XDisplayString gives it); nullptr, logged,
    // when no private folder can be had.
    static std::unique_ptr<KeyboardJournal> open(const std::string &display);
    ~KeyboardJournal();
    KeyboardJournal(const KeyboardJournal &) = delete;
    KeyboardJournal &operator=(const KeyboardJournal &) = delete;

    // Replaces the record of the changed keys; false when it could not be written, and the
    // change it stands for must then not be made.
    bool writeKeys(const std::vector<JournalKey> &keys);
    // The keyboard is as it was.
    void clearKeys();
    bool hasKeys() const { return m_hasKeys; }

    void setLayout(int layoutGroups, unsigned levelMods);
    void setUser(int group, unsigned mods);
    void setInCall(bool inCall);

    // The descriptor that holds the lock; a watchdog keeps it open to keep the lock.
    int lockDescriptor() const { return m_stateFd; }
    const std::string &statePath() const { return m_statePath; }
    const std::string &keysPath() const { return m_keysPath; }

    // The folder journals live in (created private if missing); empty when there is none
    // that is ours alone.
    static std::string folder();
    // Where that folder is made: in `runtime`, a folder of the user's alone that the
    // program has checked (empty: there is none). Until this is called, $XDG_RUNTIME_DIR.
    static void setRuntimeFolder(std::string runtime);
    // The display name as files name it: the screen number left out, '/' made harmless.
    static std::string displayKey(std::string_view display);

    static std::string serializeKeys(const std::string &display, const std::vector<JournalKey> &keys);
    static std::optional<std::vector<JournalKey>> parseKeys(std::string_view text);
    static std::optional<std::vector<JournalKey>> readKeys(const std::string &path);
    // From an open state file (any process's); nothing when it is not one of ours.
    static std::optional<LockState> readState(int fd);

    // The journals of `display` whose writer and watchdog are both gone, each with its lock
    // taken: whoever calls this puts the keyboard back and then calls `done`. A journal
    // whose writer is gone but whose watchdog is still at work is waited for, up to
    // `patience` milliseconds in all.
    struct Left final {
        std::string statePath, keysPath;
        int fd = -1;
        std::optional<LockState> state;
        std::vector<JournalKey> keys;
        void done(); // removes the files and lets the lock go
    };
    static std::vector<Left> takeAbandoned(const std::string &display, int patience);

private:
    KeyboardJournal() = default;
    void publish();

    std::string m_display;
    std::string m_statePath, m_keysPath;
    int m_stateFd = -1;
    struct Shared;
    Shared *m_shared = nullptr;
    bool m_hasKeys = false;
};

} // namespace brindle::platform
