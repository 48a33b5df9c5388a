#pragma once

// For the backends' private headers only: it brings in wayland-client.

#include "displaylink.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct zwlr_data_control_manager_v1;

namespace brindle::platform {

// Text handed to the focused window through the clipboard, for what a key event cannot
// carry into it, with the user's clipboard put back afterwards. It works through the
// wlroots data-control protocol, which wlroots compositors and KWin offer: we set the
// clipboard without a window of our own, see when a client reads it, and read the user's.
//
// The user's clipboard is read in full (every type it offers) before our first text
// goes on it; when it cannot be read, nothing of ours is put there, so the user's copy
// is never lost. After the job, `restore` offers it again, unless someone else set the
// clipboard meanwhile.
class ClipboardHandover final {
public:
    // The manager's interface name, for a registry's globals, and binding it.
    static const char *interfaceName();
    void bind(wl_registry *registry, std::uint32_t name, std::uint32_t version);

    ClipboardHandover(DisplayLink &link);
    ~ClipboardHandover();
    ClipboardHandover(const ClipboardHandover &) = delete;
    ClipboardHandover &operator=(const ClipboardHandover &) = delete;

    // Whether a window of this application id is Chromium's or an Electron program's:
    // Chromium takes a key event's character as one UTF-16 unit, so that a character
    // beyond the Basic Multilingual Plane, typed as a key, arrives with its top bits cut
    // off (U+1F44D as U+F44D). Other clients take the whole character from the key.
    static bool cutsKeyCharacters(const std::string &appId);
    // Whether `c` goes through the clipboard into such a window: beyond the BMP, or
    // joining or qualifying such characters (emoji sequences are pasted whole).
    static bool beyondKeys(char32_t c);
    static bool joinsSequence(char32_t c);

    bool offered() const { return m_manager != nullptr; }
    // Puts `utf8` on the clipboard for `seat`; false when it cannot (no protocol, or the
    // user's clipboard could not be kept first).
    bool put(wl_seat *seat, const std::string &utf8);
    // After the paste key: how many times clients have read our text, once that is
    // `times` or at `deadline`.
    int waitTaken(int times, DisplayLink::Clock::time_point deadline);
    // The user's clipboard back, as it was before our first text of the job.
    void restore();

    struct Source;
    struct Offer;
    struct Device;

private:
    bool keepUsers();
    void holdForReader();

    DisplayLink &m_link;
    zwlr_data_control_manager_v1 *m_manager = nullptr;
    std::unique_ptr<Device> m_device;
    // The user's clipboard as read, by type; whether it had one at all.
    std::map<std::string, std::string> m_kept;
    bool m_keeping = false, m_keptEmpty = false;
    std::unique_ptr<Source> m_ours;     // the text of the paste under way
    std::unique_ptr<Source> m_restored; // the user's, offered again
};

} // namespace brindle::platform
