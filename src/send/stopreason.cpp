/*
 * Turns the cause of a failed platform call into a stop code, and a stop code into words for the
 * user. Where a cause gives no code, the caller has to settle on one before of() can build the
 * reason.
 */
#include "stopreason.h"

namespace brindle::send {

StopReason StopReason::of(Code code)
{
    switch (code) {
    case Code::Asked:
        return {code, QStringLiteral("as asked")};
    case Code::FocusLost:
        return {code, QStringLiteral("the chat window lost the focus")};
    case Code::TargetGone:
        return {code, QStringLiteral("the chat window is gone")};
    case Code::TypingFailed:
        return {code, QStringLiteral("the keys could not be typed")};
    case Code::ReadFailed:
        return {code, QStringLiteral("the file could not be read")};
    case Code::FileShrank:
        return {code, QStringLiteral("the file got shorter while it was typed")};
    case Code::KeySyntax:
        return {code, QStringLiteral("the text holds key syntax that does not parse")};
    case Code::KeyboardGrabbed:
        return {code, QStringLiteral("another program holds the keyboard")};
    case Code::KeyboardChanged:
        return {code, QStringLiteral("the keyboard layout changed")};
    case Code::KeyHeld:
        return {code, QStringLiteral("a modifier key was held down")};
    case Code::DisplayLost:
        return {code, QStringLiteral("the connection to the display was lost")};
    case Code::CannotType:
        return {code, QStringLiteral("a character could not be typed")};
    }
    // Reached only by a value outside the enumeration; message() would then show the prefix alone.
    return {code, QString()};
}

std::optional<StopReason::Code> StopReason::forCause(platform::Cause cause)
{
    using Cause = platform::Cause;
    switch (cause) {
    case Cause::KeyboardGrabbed:
        return Code::KeyboardGrabbed;
    case Cause::KeyboardChanged:
        return Code::KeyboardChanged;
    case Cause::KeyHeld:
        return Code::KeyHeld;
    case Cause::ConnectionLost:
        return Code::DisplayLost;
    case Cause::CannotType:
        return Code::CannotType;
    case Cause::WindowGone:
        return Code::TargetGone;
    // Cause::FocusLost is not passed on as the code of the same name, because a target that closed
    // loses the focus too; TargetActivation::whyLost() tells the two apart by searching for the
    // window again.
    case Cause::FocusLost:
    case Cause::Stopped:
    case Cause::Other:
        break;
    }
    return std::nullopt;
}

QString StopReason::message() const
{
    // The texts in of() start in lower case because they follow this prefix.
    return QStringLiteral("Stopped: ") + text;
}

} // namespace brindle::send
