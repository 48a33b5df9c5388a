#pragma once

#include "linesources.h"

#include <QString>

namespace brindle::core {
class MacroTable;
}

namespace brindle::send {

class KeystrokeSender;
class SendControl;

// Types macros, text files and the clipboard into the target window, through the one
// send path (KeystrokeSender::run).
class TextSender final {
public:
    // A clipboard text is escaped and typed this many characters at a time.
    static constexpr qsizetype PieceChars = ClipboardPieceChars;

    // The sender's activation, events and stop are those of `keys`.
    TextSender(KeystrokeSender &keys, const core::MacroTable &macros);

    // Sends macro `position` (1-based); every failure ends it quietly.
    void SendMacro(int position);
    // Types the file line by line (see TextFileReader for line breaks and encodings),
    // letting events run after every fifth line. The window activated at the start is
    // the only one typed into: after such a pause it is brought back before the next
    // line, and the send stops if it cannot be. A file holding NUL characters, and
    // anything that is not a regular file (a directory, a pipe, a device), is no text:
    // the user is told so and nothing is typed. False when the file could not be opened
    // or read or is no text, when typing failed, when the target was lost, when the send
    // was stopped, or when another send is already typing (nothing typed then).
    // As one message (`breaks`), its lines are typed in one go, with no pause.
    bool SendTextFile(const QString &path, core::LineBreaks breaks = core::LineBreaks::EachLine);
    // Types `clipboardText` (the caller reads the clipboard); failures end it quietly.
    void PasteClipboard(const QString &clipboardText);

    bool fileSendRunning() const;
    SendControl &control();

    static QString NotTextFileMessage(const QString &path) { return send::NotTextFileMessage(path); }

private:
    KeystrokeSender &m_keys;
    const core::MacroTable &m_macros;
};

} // namespace brindle::send
