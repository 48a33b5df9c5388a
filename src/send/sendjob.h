#pragma once

#include "core/macrotable.h"
#include "stopreason.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brindle::send {

// One send, as described by whoever asks for it: what is typed, not how. KeystrokeSender
// runs every one of them the same way.
class SendJob final {
public:
    enum class Kind { Macro, File, Clipboard, QuickBio, Advert, Page };

    // A macro's text, typed literally with Enter after it; "FILE:" and a path (taken as
    // written, blanks and all) is that text file instead. `breaks` says what its carets,
    // or its file's line breaks, are.
    static SendJob macro(const QString &text, core::LineBreaks breaks = core::LineBreaks::EachLine);
    // A text file, line by line, letting events run after every fifth line. As one
    // message, its lines are broken with Shift+Enter and the last alone ends with Enter;
    // it is then typed in one go, as one line of the chat: nothing may come in between
    // its lines, and the chat's limits count it once.
    static SendJob textFile(const QString &path, core::LineBreaks breaks = core::LineBreaks::EachLine);
    // A clipboard text, typed literally with Enter after it; a line break of any kind
    // types Enter. A long one is escaped and typed a piece at a time.
    static SendJob clipboard(const QString &text);
    // Key strings typed one after the other into the window activated once: a canned
    // block, a page. What they hold acts as key syntax. None at all still brings the
    // target to the front.
    static SendJob keyStrings(Kind kind, const QStringList &keys);

    Kind kind() const { return m_kind; }
    // The file's path, or the clipboard's text.
    const QString &text() const { return m_text; }
    const QStringList &keys() const { return m_keys; }
    // Of a file: what its line breaks are.
    core::LineBreaks breaks() const { return m_breaks; }
    // Events run between its lines long enough for other sends to come: of these, only
    // one that types in one go may start meanwhile.
    bool pausesBetweenLines() const { return m_kind == Kind::File && m_breaks == core::LineBreaks::EachLine; }
    // For the log.
    const char *name() const;

private:
    SendJob(Kind kind, QString text, QStringList keys, core::LineBreaks breaks = core::LineBreaks::EachLine);

    Kind m_kind;
    QString m_text;
    QStringList m_keys;
    core::LineBreaks m_breaks;
};

// How a send ended.
struct SendResult final {
    enum class End {
        Typed,      // all of it
        NotStarted, // nothing typed: another send was typing, no target, a file not to type
        Stopped,    // part of it, or none once it had begun; `reason` says why
    };
    End end = End::Typed;
    std::optional<StopReason> reason;

    bool typed() const { return end == End::Typed; }
    static SendResult notStarted() { return {End::NotStarted, std::nullopt}; }
    static SendResult stopped(StopReason::Code code) { return {End::Stopped, StopReason::of(code)}; }
};

} // namespace brindle::send
