#pragma once

#include "platform/windowsystem.h"

#include <QString>

namespace brindle::platform {
class KeystrokeInjector;
}

namespace brindle::send {

class SendControl;
class TargetActivation;

// Types key strings into the target window through an injector.
class KeystrokeSender final {
public:
    // Key actions typed in one go: small enough that the bar answers within a long line,
    // large enough that the events let in between cost nothing worth measuring.
    static constexpr int ChunkActions = 256;

    KeystrokeSender(platform::KeystrokeInjector &injector, TargetActivation &activation,
                    SendControl &control);

    // Parses `keyString` and types it into the window the last activation brought to the
    // front, returning when the display has every key. A long string goes in chunks with
    // events let in between; before each chunk the target must still hold the focus.
    // False when the string is malformed (nothing is typed), when no target was
    // activated, when another key string is being typed (its chunks let events in; keys
    // of two sends never mix), when typing failed part way, the target lost the focus or
    // the send was stopped.
    bool Send(const QString &keyString);
    // As Send, into `target`, which a send activated before and pinned.
    bool Send(const QString &keyString, platform::WindowId target);
    // Another key string is being typed: a command that would type now ends quietly,
    // before it raises anything.
    bool busy() const;

    platform::KeystrokeInjector &injector() { return m_injector; }
    TargetActivation &activation() { return m_activation; }
    SendControl &control() { return m_control; }

private:
    platform::KeystrokeInjector &m_injector;
    TargetActivation &m_activation;
    SendControl &m_control;
};

} // namespace brindle::send
