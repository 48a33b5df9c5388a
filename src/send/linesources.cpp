#include "linesources.h"

#include "escaping.h"
#include "platform/keystrokeinjector.h"
#include "sendcontrol.h"
#include "textfilereader.h"
#include "uncommoncharacters.h"

#include <QDir>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

namespace brindle::send {

namespace {

constexpr int LinesBetweenPauses = 5;
// How far ahead the characters still to come are announced. The further, the better a
// backend that rebinds spare keys chooses which binding is needed last: for prose with
// 2,000 distinct characters on Xvfb's 928 places, 16 lines ahead take 16 rebinding
// changes and 64 lines 7, each far dearer than reading the lines.
constexpr std::size_t LinesReadAhead = 64;
// However long the lines, the look-ahead holds no more text than this: a hint about what
// comes is worth nothing if reading it holds the send up.
constexpr qsizetype LookAheadChars = 512 * 1024;
// A file is looked over this much at a time, with events let in between.
constexpr qint64 SurveyStepBytes = 4 << 20;

// A key string given whole: one piece.
class WholeKeyString final : public KeyStream {
public:
    void reset(const QString *keys)
    {
        m_keys = keys;
        m_given = false;
    }
    bool next(QString &keys) override
    {
        if (m_given)
            return false;
        m_given = true;
        keys = *m_keys;
        return true;
    }

private:
    const QString *m_keys = nullptr;
    bool m_given = false;
};

// Key strings, each a line.
class KeyStringLines final : public LineSource {
public:
    explicit KeyStringLines(const QStringList &keys) : m_keys(keys) {}

    KeyStream *next() override
    {
        if (m_next >= m_keys.size())
            return nullptr;
        m_line.reset(&m_keys.at(m_next++));
        return &m_line;
    }

private:
    const QStringList &m_keys;
    qsizetype m_next = 0;
    WholeKeyString m_line;
};

// A clipboard text, a piece at a time, with the Enter at the end. Every line break
// becomes one carriage return, which types Enter. Clipboards on Linux mostly break lines
// with a line feed alone, and removing the line feeds without this would run all the
// lines together.
class ClipboardKeys final : public KeyStream {
public:
    explicit ClipboardKeys(const QString &text) : m_text(text) {}

    bool next(QString &keys) override
    {
        if (m_ended)
            return false;
        const qsizetype size = m_text.size();
        qsizetype end = std::min(size, m_pos + ClipboardPieceChars);
        if (end < size && m_text.at(end - 1).isHighSurrogate())
            ++end; // a character outside the basic plane stays whole
        QString piece;
        piece.reserve(end - m_pos);
        qsizetype i = m_pos;
        for (; i < end; ++i) {
            const QChar c = m_text.at(i);
            if (c == QLatin1Char('\r')) {
                piece += QLatin1Char('\r');
                if (i + 1 < size && m_text.at(i + 1) == QLatin1Char('\n'))
                    ++i; // its line feed may start the next piece
            } else if (c == QLatin1Char('\n')) {
                piece += QLatin1Char('\r');
            } else {
                piece += c;
            }
        }
        m_pos = i;
        keys = EscapeMacroText(piece);
        if (m_pos >= size) {
            keys += QStringLiteral("{ENTER}");
            m_ended = true;
        }
        return true;
    }
    qint64 done() const override { return m_pos; }
    qint64 total() const override { return m_text.size(); }

private:
    const QString &m_text;
    qsizetype m_pos = 0;
    bool m_ended = false;
};

// The clipboard is one line, however many breaks it holds: it is typed in one go.
class ClipboardLines final : public LineSource {
public:
    explicit ClipboardLines(const QString &text) : m_keys(text) {}

    KeyStream *next() override
    {
        if (m_given)
            return nullptr;
        m_given = true;
        return &m_keys;
    }

private:
    ClipboardKeys m_keys;
    bool m_given = false;
};

// The pieces of a file coming next, read ahead so that the characters they hold can be
// announced before they are needed.
class FileLookAhead final {
public:
    FileLookAhead(TextFileReader &reader, bool announce) : m_reader(reader), m_announce(announce) {}

    void fill()
    {
        while (m_lineEnds < LinesReadAhead && (m_pieces.empty() || m_chars < LookAheadChars)) {
            std::optional<TextFileReader::Piece> piece = m_reader.readPiece();
            if (!piece)
                return;
            Entry entry{std::move(*piece), {}};
            if (m_announce) {
                UncommonCharacters uncommon;
                uncommon.add(entry.piece.text);
                entry.uncommon = uncommon.found();
            }
            m_chars += entry.piece.text.size();
            m_lineEnds += entry.piece.lineEnd ? 1 : 0;
            m_pieces.push_back(std::move(entry));
        }
    }
    bool empty() const { return m_pieces.empty(); }
    StopReason::Code failure() const
    {
        return m_reader.shrank() ? StopReason::Code::FileShrank : StopReason::Code::ReadFailed;
    }
    // Nothing more comes: the file has no more lines. A read that failed is no end.
    bool atEnd()
    {
        fill();
        return m_pieces.empty() && !m_reader.failed();
    }
    TextFileReader::Piece take()
    {
        TextFileReader::Piece piece = std::move(m_pieces.front().piece);
        m_pieces.pop_front();
        m_chars -= piece.text.size();
        m_lineEnds -= piece.lineEnd ? 1 : 0;
        return piece;
    }
    // Those of the pieces read ahead, in the order they come.
    std::u32string coming() const
    {
        UncommonCharacters coming;
        for (const Entry &entry : m_pieces)
            coming.add(entry.uncommon);
        return coming.found();
    }

private:
    struct Entry {
        TextFileReader::Piece piece;
        std::u32string uncommon;
    };
    TextFileReader &m_reader;
    const bool m_announce;
    std::deque<Entry> m_pieces;
    qsizetype m_chars = 0;
    std::size_t m_lineEnds = 0;
};

// One line of a file, a piece at a time, with the Enter after its last; in a file that
// is one message, Shift+Enter after every line but the last. Before each piece the
// injector hears the characters of the pieces after it (the piece's own it sees as it
// types them): with both it knows when each character is needed next.
class FileLineKeys final : public KeyStream {
public:
    FileLineKeys(FileLookAhead &ahead, platform::KeystrokeInjector &injector, bool announce, bool oneMessage)
        : m_ahead(ahead), m_injector(injector), m_announce(announce), m_oneMessage(oneMessage)
    {
    }

    bool next(QString &keys) override
    {
        if (m_ended)
            return false;
        m_ahead.fill();
        if (m_ahead.empty()) { // the line was cut off by a read error
            m_failed = true;
            return false;
        }
        const TextFileReader::Piece piece = m_ahead.take();
        if (m_announce)
            m_injector.expectCharacters(m_ahead.coming());
        keys = EscapeKeys(piece.text);
        if (piece.lineEnd) {
            // A read that fails after this line leaves the message unsent, in the chat's
            // box, rather than sent cut short.
            keys += m_oneMessage && !m_ahead.atEnd() ? QStringLiteral("+{ENTER}") : QStringLiteral("~");
            m_ended = true;
        }
        m_done = piece.lineDone;
        m_total = piece.lineBytes;
        return true;
    }
    bool failed() const override { return m_failed; }
    StopReason::Code failure() const override { return m_ahead.failure(); }
    qint64 done() const override { return m_done; }
    qint64 total() const override { return m_total; }

private:
    FileLookAhead &m_ahead;
    platform::KeystrokeInjector &m_injector;
    const bool m_announce;
    const bool m_oneMessage;
    bool m_ended = false;
    bool m_failed = false;
    qint64 m_done = 0;
    qint64 m_total = 0;
};

// A text file's lines (see TextFileReader for line breaks and encodings). A file holding
// NUL characters, and anything that is not a regular file (a directory, a pipe, a
// device), is no text: the user is told so and nothing is typed. The file is looked over
// whole before its first line (a large one with events let in, and Stop), then read a
// piece at a time. It shows as a send from the moment it is known to be typed, or from
// the start of a long look.
class FileLines final : public LineSource {
public:
    FileLines(const QString &path, core::LineBreaks breaks, platform::KeystrokeInjector &injector,
              SendControl &control)
        : m_path(path)
        , m_oneMessage(breaks == core::LineBreaks::OneMessage)
        , m_reader(path)
        , m_injector(injector)
        , m_control(control)
    {
    }

    std::optional<SendResult> prepare() override
    {
        switch (m_reader.open()) {
        case TextFileReader::OpenResult::Opened:
            break;
        case TextFileReader::OpenResult::NotAFile:
            m_control.inform(NotTextFileMessage(m_path));
            return SendResult::notStarted();
        case TextFileReader::OpenResult::Failed:
            return SendResult::notStarted();
        }
        if (!m_reader.survey(SurveyStepBytes)) {
            m_scope.emplace(m_control, SendControl::Scope::Kind::File);
            do {
                if (!m_control.keepWaiting())
                    return SendResult::stopped(StopReason::Code::Asked);
            } while (!m_reader.survey(SurveyStepBytes));
        }
        if (m_reader.failed())
            return SendResult::stopped(failure());
        if (m_reader.hasNul()) {
            m_scope.reset(); // no progress behind the message
            qCInfo(lcSend) << "not a text file:" << m_path;
            m_control.inform(NotTextFileMessage(m_path));
            return SendResult::notStarted();
        }
        if (!m_scope)
            m_scope.emplace(m_control, SendControl::Scope::Kind::File);
        // Those of the file's first mebibyte. A plain ASCII start has none, and then none
        // are announced as the file goes on either.
        m_announce = !m_reader.headCharacters().empty();
        m_ahead.emplace(m_reader, m_announce);
        return std::nullopt;
    }
    // The file was read, and a large one looked over with events let in.
    bool checkFirstLine() const override { return true; }
    void begin(platform::KeystrokeInjector &injector) override
    {
        // For the injector to prepare at once, within the one job of the whole file.
        injector.expectCharacters(m_reader.headCharacters());
    }
    KeyStream *next() override
    {
        m_ahead->fill();
        if (m_ahead->empty())
            return nullptr;
        ++m_lines;
        m_control.setFileLine(m_lines, std::max(m_reader.lines(), m_lines));
        m_line.emplace(*m_ahead, m_injector, m_announce, m_oneMessage);
        return &*m_line;
    }
    bool failed() const override { return m_reader.failed(); }
    StopReason::Code failure() const override
    {
        return m_reader.shrank() ? StopReason::Code::FileShrank : StopReason::Code::ReadFailed;
    }
    bool oneMessage() const override { return m_oneMessage; }
    // Another send typed between the lines of a message would land inside it, and its
    // Enter would send the message cut short.
    bool pauseAfter(qint64 lines) const override { return !m_oneMessage && lines % LinesBetweenPauses == 0; }

private:
    const QString m_path;
    const bool m_oneMessage;
    TextFileReader m_reader;
    platform::KeystrokeInjector &m_injector;
    SendControl &m_control;
    std::optional<SendControl::Scope> m_scope;
    bool m_announce = false;
    std::optional<FileLookAhead> m_ahead;
    std::optional<FileLineKeys> m_line;
    qint64 m_lines = 0;
};

} // namespace

QString NotTextFileMessage(const QString &path)
{
    return QStringLiteral("The file %1 is not a text file, so Brindle Deck did not type it.")
        .arg(QDir::toNativeSeparators(path));
}

std::unique_ptr<LineSource> makeLineSource(const SendJob &job, platform::KeystrokeInjector &injector,
                                           SendControl &control)
{
    switch (job.kind()) {
    case SendJob::Kind::File:
        return std::make_unique<FileLines>(job.text(), job.breaks(), injector, control);
    case SendJob::Kind::Clipboard:
        return std::make_unique<ClipboardLines>(job.text());
    default:
        return std::make_unique<KeyStringLines>(job.keys());
    }
}

} // namespace brindle::send
