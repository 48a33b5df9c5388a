#pragma once

#include "platform/windowsystem.h"

#include <QString>

namespace brindle::platform {
class KeystrokeInjector;
}

namespace brindle::send {

class SendControl;
class TargetActivation;

// A key string that comes in pieces, so that a long text is never held as keys whole:
// each piece parses on its own, and together they type the text.
class KeyStream {
public:
    virtual ~KeyStream() = default;
    // The next piece; false at the end, or when no more can be had (see failed()).
    virtual bool next(QString &keys) = 0;
    // The pieces stopped short of the end: what was typed stays typed, the send fails.
    virtual bool failed() const { return false; }
    // How far the pieces given so far go, of how far they all go, in any one unit, for
    // the progress; a total of 0 counts the key actions of the piece being typed instead.
    virtual qint64 done() const { return 0; }
    virtual qint64 total() const { return 0; }
};

// Types key strings into the target window through an injector.
class KeystrokeSender final {
public:
    // Key actions typed in one go: small enough that the bar answers within a long line,
    // large enough that the events let in between cost nothing worth measuring.
    static constexpr int ChunkActions = 256;

    // Whenever the injector or the activation waits of its own accord, events run (see
    // SendControl::keepWaiting), and Stop cuts the wait short.
    KeystrokeSender(platform::KeystrokeInjector &injector, TargetActivation &activation,
                    SendControl &control);
    ~KeystrokeSender();
    KeystrokeSender(const KeystrokeSender &) = delete;
    KeystrokeSender &operator=(const KeystrokeSender &) = delete;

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
    // As Send, the key string coming in pieces: one send, whose chunks let events in
    // between as a single long key string's do. A piece that does not parse ends it there.
    bool Send(KeyStream &keys, platform::WindowId target);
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
