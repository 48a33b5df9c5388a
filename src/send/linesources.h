#pragma once

#include "sendjob.h"

#include <QString>

#include <memory>
#include <optional>

namespace brindle::platform {
class KeystrokeInjector;
}

namespace brindle::send {

class SendControl;

// A clipboard text is escaped and typed this many characters at a time, so that no
// second copy of a long one is ever made whole.
constexpr qsizetype ClipboardPieceChars = 64 * 1024;

// What the user is told of a file that is no text.
QString NotTextFileMessage(const QString &path);

// A key string that comes in pieces, so that a long text is never held as keys whole:
// each piece parses on its own, and together they type the text.
class KeyStream {
public:
    virtual ~KeyStream() = default;
    // The next piece; false at the end, or when no more can be had (see failed()).
    virtual bool next(QString &keys) = 0;
    // The pieces stopped short of the end: what was typed stays typed, the send fails,
    // for this reason.
    virtual bool failed() const { return false; }
    virtual StopReason::Code failure() const { return StopReason::Code::ReadFailed; }
    // How far the pieces given so far go, of how far they all go, in any one unit, for
    // the progress; a total of 0 counts the key actions of the piece being typed instead.
    virtual qint64 done() const { return 0; }
    virtual qint64 total() const { return 0; }
};

// What a job types, line by line: each line a key stream, typed in one go (its chunks
// let events in, nothing else types between them). Between lines the target's focus is
// checked, and a source may ask for a pause.
class LineSource {
public:
    virtual ~LineSource() = default;

    // Readies the lines once the target is in front: nothing when ready, else how the
    // send ends before its first line. Events may run meanwhile, as in any wait.
    virtual std::optional<SendResult> prepare() { return std::nullopt; }
    // Time may have passed between the activation and the first line: check the focus
    // before that one as well.
    virtual bool checkFirstLine() const { return false; }
    // Inside the injection job, before the first line's keys.
    virtual void begin(platform::KeystrokeInjector &injector) { (void)injector; }
    // The next line, or null at the end, or when no more can be had (see failed()).
    virtual KeyStream *next() = 0;
    virtual bool failed() const { return false; }
    virtual StopReason::Code failure() const { return StopReason::Code::ReadFailed; }
    // The lines are one message, one line of the chat: typed in one go, nothing else
    // between them.
    virtual bool oneMessage() const { return false; }
    // Whether events run after this many lines have been typed.
    virtual bool pauseAfter(qint64 lines) const
    {
        (void)lines;
        return false;
    }
};

std::unique_ptr<LineSource> makeLineSource(const SendJob &job, platform::KeystrokeInjector &injector,
                                           SendControl &control);

} // namespace brindle::send
