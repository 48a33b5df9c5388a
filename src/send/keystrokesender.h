#pragma once

#include "platform/windowsystem.h"
#include "sendjob.h"

#include <QString>

namespace brindle::platform {
class KeystrokeInjector;
}

namespace brindle::send {

class KeyStream;
class LineSource;
class SendControl;
class TargetActivation;

// The one way anything is typed. Every send (a macro, a text file, the clipboard, a
// canned block, a book entry's page) comes here as a SendJob and runs the same way:
//
//   - it starts only when the sends under way let it (SendControl::activity()), else it
//     ends quietly before it raises anything;
//   - the target is brought to the front once, and that window alone is typed into,
//     whatever happens while events run;
//   - its lines are typed inside one injection job, so a backend sets its keyboard up once
//     and puts it back once;
//   - a line is typed in chunks with events let in between, where Stop is seen and the
//     target must still hold the focus; the same holds before each line, and after a
//     pause the target is brought back first;
//   - ended early, it says why (SendResult, SendControl::stopped()).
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

    SendResult run(const SendJob &job);

    // Another key string is being typed: a command that would type now ends quietly,
    // before it raises anything.
    bool busy() const;

    SendControl &control() const { return m_control; }

private:
    bool admits(const SendJob &job) const;
    SendResult typeLines(LineSource &lines, platform::WindowId target, const QString &title);
    SendResult typeLine(KeyStream &keys, platform::WindowId target, const QString &title);
    // Why typing into `target` cannot go on.
    SendResult lost(platform::WindowId target, const QString &title, bool typingFailed);

    platform::KeystrokeInjector &m_injector;
    TargetActivation &m_activation;
    SendControl &m_control;
};

} // namespace brindle::send
