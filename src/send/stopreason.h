#pragma once

#include "platform/result.h"

#include <QString>

#include <optional>

namespace brindle::send {

// Why a send that had begun ended before its end: a code to act on and a text to show.
struct StopReason final {
    enum class Code {
        Asked,        // Stop, Esc, Exit Program, a termination signal
        FocusLost,    // another window took the focus from the target
        TargetGone,   // no window carries the target's title any more
        TypingFailed, // the backend did not type every key, and the target still holds the focus
        ReadFailed,   // the text file could not be read to its end
        FileShrank,   // the text file got shorter while it was typed
        KeySyntax,    // a key string given unescaped (a page's address) does not parse
        // What only the backend can tell, from the cause its call failed with:
        KeyboardGrabbed, // another program holds the keyboard (a menu, a screen locker)
        KeyboardChanged, // another program changed the keymap, or a key switched the layout
        KeyHeld,         // the user held a modifier down
        DisplayLost,     // the connection to the display server or compositor broke
        CannotType,      // a character no key can be made to type
    };

    Code code;
    QString text; // for the user, after "Stopped: "

    // With the code's own text.
    static StopReason of(Code code);
    // The code a platform call's failure gives by itself. None for the causes that leave
    // the reason for the program to find: the focus went (to a window the target may name
    // too, or the target closed), a stop, or a cause the backend could not tell.
    static std::optional<Code> forCause(platform::Cause cause);
    // "Stopped: the chat window lost the focus"
    QString message() const;
    friend bool operator==(const StopReason &, const StopReason &) = default;
};

} // namespace brindle::send
