#pragma once

#include <QString>

#include <functional>

namespace brindle::core {
class MacroTable;
}

namespace brindle::send {

class KeystrokeSender;
class TargetActivation;

// Types macros, text files and the clipboard into the target window.
class TextSender final {
public:
    using EventPump = std::function<void()>;

    // `pumpEvents` lets the user interface run between lines of a file; it defaults to
    // processing the application's pending events.
    TextSender(TargetActivation &activation, KeystrokeSender &keys, const core::MacroTable &macros,
               EventPump pumpEvents = {});

    // Sends macro `position` (1-based); every failure ends it quietly.
    void SendMacro(int position);
    // Types the file line by line (see TextFileReader for line breaks and encodings),
    // letting events run after every fifth line. After such a pause the target is
    // activated again before the next line, and the send stops if it cannot be. False
    // when the file could not be opened or read, when typing failed, when the target was
    // lost, or when another file send is already running (nothing typed then).
    bool SendTextFile(const QString &path);
    // Types `clipboardText` (the caller reads the clipboard); failures end it quietly.
    void PasteClipboard(const QString &clipboardText);

    bool fileSendRunning() const { return m_fileSendRunning; }

private:
    TargetActivation &m_activation;
    KeystrokeSender &m_keys;
    const core::MacroTable &m_macros;
    EventPump m_pumpEvents;
    bool m_fileSendRunning = false;
};

} // namespace brindle::send
