#pragma once

#include "platform/keyaction.h"

#include <QtGlobal>

namespace brindle::send {

// Whether `action` sends a chat's line: Enter without a modifier (Shift+Enter breaks a
// line inside many chats' messages instead).
inline bool EndsLine(const platform::KeyAction &action)
{
    return action.type == platform::KeyAction::Type::Named && action.key == platform::NamedKey::Enter &&
           action.modifiers == platform::NoModifier;
}

// Whether `action` breaks the line inside a chat's message: Enter with Shift alone.
inline bool BreaksInsideMessage(const platform::KeyAction &action)
{
    return action.type == platform::KeyAction::Type::Named && action.key == platform::NamedKey::Enter &&
           action.modifiers == platform::ShiftModifier;
}

// Cuts lines longer than a chat takes into lines it takes: a line of more than `limit`
// characters ends after the last blank among its first `limit`, or after the first
// `limit` when it has none there, with an Enter put in; the rest is a line of its own,
// cut again when it is still too long.
//
// No character is lost, and the blank stays at the end of the piece it ends: a chat shows
// the pieces one under the other, which reads as the blank did, and joined again they are
// the line as it was. A piece never starts with the blank unless the blank comes right
// after `limit` characters without one.
//
// A message whose lines are broken inside it (BreaksInsideMessage) is one line of the
// chat: each such break counts as a character, as the chat counts it, and is a place to
// cut as a blank is. A cut that falls on one sends the message there, the Enter in the
// break's place, so that no piece ends or starts with an empty line.
//
// Actions come a piece of a line at a time; what might still be cut is held back until it
// cannot be (at most the last word, or `limit` characters of a line without blanks).
class LineSplitter final {
public:
    // 0: lines stay whole.
    explicit LineSplitter(int limit = 0) : m_limit(limit) {}

    // Adds to `out` the actions of `in` that can be typed now, Enters put in.
    void push(const platform::KeyActions &in, platform::KeyActions &out);
    // The actions held back, once nothing more comes.
    void finish(platform::KeyActions &out);

private:
    void giveHeld(platform::KeyActions &out);

    const qsizetype m_limit;
    qsizetype m_lineChars = 0;   // of the line being typed: given out and held back
    bool m_blankGiven = false;   // the part given out ends with a blank of this line, or a break held starts
    bool m_breakHeld = false;    // the held part starts with a break inside the message
    platform::KeyActions m_held; // since the last blank or break, or the line's start
    qsizetype m_heldChars = 0;
};

} // namespace brindle::send
