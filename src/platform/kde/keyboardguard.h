#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// Starts a process that outlives ours and, once we are gone by any way at all, restores
// what the journal in `configHome` still holds. It forks: call it before the program
// starts any thread. Returns false when it could not start one.
bool StartKeyboardGuard(const std::string &configHome);

} // namespace brindle::platform
