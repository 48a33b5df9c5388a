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
    case Code::KeySyntax:
        return {code, QStringLiteral("the text holds key syntax that does not parse")};
    }
    return {code, QString()};
}

QString StopReason::message() const
{
    return QStringLiteral("Stopped: ") + text;
}

} // namespace brindle::send
