#pragma once

#include <QString>

namespace brindle::core {
class MacroTable;
}

namespace brindle::send {

class KeystrokeSender;
class SendControl;
class TargetActivation;

// Types macros, text files and the clipboard into the target window.
class TextSender final {
public:
    // A clipboard text is escaped and typed this many characters at a time, so that no
    // second copy of a long one is ever made whole.
    static constexpr qsizetype PieceChars = 64 * 1024;

    // The sender's activation, events and stop are those of `keys`.
    TextSender(KeystrokeSender &keys, const core::MacroTable &macros);

    // Sends macro `position` (1-based); every failure ends it quietly.
    void SendMacro(int position);
    // Types the file line by line (see TextFileReader for line breaks and encodings),
    // letting events run after every fifth line. The window activated at the start is
    // the only one typed into: after such a pause it is brought back before the next
    // line, and the send stops if it cannot be. A file holding NUL characters, and
    // anything that is not a regular file (a directory, a pipe, a device), is no text:
    // the user is told so and nothing is typed. The file is looked over whole before its
    // first line (a large one with events let in, and Stop), then read a piece at a
    // time. False when the file could not be opened or read or is no text, when typing
    // failed, when the target was lost, when the send was stopped, or when another send
    // is already typing (nothing typed then).
    bool SendTextFile(const QString &path);
    // Types `clipboardText` (the caller reads the clipboard); failures end it quietly.
    void PasteClipboard(const QString &clipboardText);

    bool fileSendRunning() const { return m_fileSendRunning; }
    SendControl &control();

    static QString NotTextFileMessage(const QString &path);

private:
    TargetActivation &m_activation;
    KeystrokeSender &m_keys;
    const core::MacroTable &m_macros;
    bool m_fileSendRunning = false;
};

} // namespace brindle::send
