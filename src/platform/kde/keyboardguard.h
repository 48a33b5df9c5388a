#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brindle::platform {

class SessionBus;

// The record of a change to KWin's keyboard layouts, kept on disk before the change is
// made, so that whatever becomes of us the user's layouts come back: we put them back
// when the job ends; a guard process (below) when we die; the next start when the guard
// died with us. The files live beside KWin's settings (`configHome`, its
// XDG_CONFIG_HOME), in a folder of ours.
class KeyboardJournal final {
public:
    explicit KeyboardJournal(std::string configHome);

    const std::string &configHome() const { return m_configHome; }
    std::string kxkbrcPath() const;
    std::string symbolsPath() const;

    // Keeps what kxkbrc holds now (`existed` false: no file), and which of its layouts is
    // in use; on disk before it returns true.
    bool record(const std::string &kxkbrc, bool existed, std::uint32_t layout);
    bool pending() const;
    // The layout in use when the change was recorded.
    std::optional<std::uint32_t> recordedLayout() const;
    // Selects the recorded layout, writes kxkbrc back and has KWin read it (over `bus`, if
    // any), then forgets the record. False when there was none or it could not be put back.
    bool restore(SessionBus *bus);
    void forget();

private:
    std::string m_configHome;
};

// Writes `text` to `path` through a file beside it and a rename, so that a reader never
// sees half of it; synced to disk when `durable`.
bool WriteFileAtomically(const std::string &path, const std::string &text, bool durable);
std::optional<std::string> ReadFile(const std::string &path);

// A process that outlives ours and, once we are gone by any way at all, restores what
// the journal in `configHome` still holds. Our layout is given to KWin only while one
// runs: one that has ended (killed, say) is started anew at the next look.
class KeyboardGuard final {
public:
    explicit KeyboardGuard(std::string configHome) : m_configHome(std::move(configHome)) {}
    ~KeyboardGuard();
    KeyboardGuard(const KeyboardGuard &) = delete;
    KeyboardGuard &operator=(const KeyboardGuard &) = delete;

    // Whether one runs; when the last has ended, starts another (at most every two
    // seconds after a failed start). The first is forked: call it before the program
    // starts any thread; later ones are started anew from our own executable
    // (RunKeyboardGuard), since a process with threads may fork only to execute.
    bool runs();
    // Readable once the running guard has ended; -1 before one first ran. A guard
    // started anew is heard of through the same number.
    int descriptor() const { return m_life; }

private:
    bool start();

    std::string m_configHome;
    int m_owner = -1, m_life = -1;
    bool m_running = false;
    bool m_triedOnce = false;
    std::int64_t m_failedAt = 0; // steady milliseconds of the last failed start
};

// The first thing main() calls: our executable started anew as a guard runs as it until
// the program is gone, and never returns; nothing for every other command line.
std::optional<int> RunKeyboardGuard(int argc, char **argv);

} // namespace brindle::platform
