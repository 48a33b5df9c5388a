#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace brindle::platform {

// Why a call to the desktop failed, as far as the backend can tell. A backend that cannot
// tell says Other; the program then looks for the reason itself.
enum class Cause : std::uint8_t {
    FocusLost,       // the keyboard focus left, or never came to, the window the keys are meant for
    WindowGone,      // that window closed
    KeyboardGrabbed, // another client holds the keyboard (an open menu, a screen locker)
    KeyboardChanged, // another program changed the keymap, or a key switched the layout or a lock
    KeyHeld,         // the user holds a modifier that would turn our keys into shortcuts
    ConnectionLost,  // the connection to the display server or compositor broke
    CannotType,      // not a character, or one no key of the layout can be made to type
    Stopped,         // the program's wait hook asked to stop, or the keyboard was put back
    Other,
};

// A call's outcome: success, or a cause with a short text for the log (English, one line,
// no full stop). Failures are values, never exceptions: the caller decides what to tell.
class Result final {
public:
    Result() = default; // success

    static Result failure(Cause cause, std::string text = {})
    {
        Result r;
        r.m_ok = false;
        r.m_cause = cause;
        r.m_text = std::move(text);
        return r;
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    // Other for a success.
    Cause cause() const { return m_cause; }
    const std::string &text() const { return m_text; }

private:
    bool m_ok = true;
    Cause m_cause = Cause::Other;
    std::string m_text;
};

// The cause's name, for the log.
const char *causeName(Cause cause);

} // namespace brindle::platform
