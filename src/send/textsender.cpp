#include "textsender.h"

#include "core/macrotable.h"
#include "escaping.h"
#include "keystrokesender.h"
#include "platform/keystrokeinjector.h"
#include "sendcontrol.h"
#include "targetactivation.h"
#include "textfilereader.h"
#include "uncommoncharacters.h"

#include <QDir>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace brindle::send {

namespace {

const QString FilePrefix = QStringLiteral("FILE:");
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

// Clears a flag when the scope ends, however it ends.
class FlagGuard final {
public:
    explicit FlagGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;

private:
    bool &m_flag;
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

// One line of a file, a piece at a time, with the Enter after its last. Before each
// piece the injector hears the characters of the pieces after it (the piece's own it
// sees as it types them): with both it knows when each character is needed next.
class FileLineKeys final : public KeyStream {
public:
    FileLineKeys(FileLookAhead &ahead, platform::KeystrokeInjector &injector, bool announce)
        : m_ahead(ahead), m_injector(injector), m_announce(announce)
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
            keys += QLatin1Char('~');
            m_ended = true;
        }
        m_done = piece.lineDone;
        m_total = piece.lineBytes;
        return true;
    }
    bool failed() const override { return m_failed; }
    qint64 done() const override { return m_done; }
    qint64 total() const override { return m_total; }

private:
    FileLookAhead &m_ahead;
    platform::KeystrokeInjector &m_injector;
    const bool m_announce;
    bool m_ended = false;
    bool m_failed = false;
    qint64 m_done = 0;
    qint64 m_total = 0;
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
        qsizetype end = std::min(size, m_pos + TextSender::PieceChars);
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

} // namespace

TextSender::TextSender(KeystrokeSender &keys, const core::MacroTable &macros)
    : m_activation(keys.activation()), m_keys(keys), m_macros(macros)
{
}

SendControl &TextSender::control()
{
    return m_keys.control();
}

QString TextSender::NotTextFileMessage(const QString &path)
{
    return QStringLiteral("The file %1 is not a text file, so Brindle Deck did not type it.")
        .arg(QDir::toNativeSeparators(path));
}

void TextSender::SendMacro(int position)
{
    if (!core::MacroTable::isValidPosition(position) || m_keys.busy())
        return;
    if (!m_activation.ActivateTarget())
        return;
    const QString &text = m_macros.at(position).text;
    if (text.startsWith(FilePrefix, Qt::CaseSensitive)) {
        // Nothing is trimmed: a blank after the colon belongs to the path.
        SendTextFile(text.mid(FilePrefix.size()));
        return;
    }
    m_keys.Send(EscapeMacroText(text) + QStringLiteral("{ENTER}"));
}

bool TextSender::SendTextFile(const QString &path)
{
    // The pause after every fifth line lets other commands run, this one included; a
    // second file would interleave its lines with the first, so it does not start. Nor
    // does a file while a long key string lets events in between its chunks.
    SendControl &control = m_keys.control();
    if (m_fileSendRunning || m_keys.busy())
        return false;
    FlagGuard running(m_fileSendRunning);

    if (!m_activation.ActivateTarget())
        return false;
    // This window and no other gets the file, whatever happens during the pauses.
    const platform::WindowId pinned = m_activation.window();

    TextFileReader reader(path);
    switch (reader.open()) {
    case TextFileReader::OpenResult::Opened:
        break;
    case TextFileReader::OpenResult::NotAFile:
        control.inform(NotTextFileMessage(path));
        return false;
    case TextFileReader::OpenResult::Failed:
        return false;
    }

    // The whole file is looked over before its first line: a file that is no text is not
    // typed at all. A large one shows as a send, with Stop, while it is.
    std::optional<SendControl::Scope> scope;
    if (!reader.survey(SurveyStepBytes)) {
        scope.emplace(control, SendControl::Scope::Kind::File);
        do {
            if (!control.keepWaiting())
                return false;
        } while (!reader.survey(SurveyStepBytes));
    }
    if (reader.failed())
        return false;
    if (reader.hasNul()) {
        scope.reset();
        qCInfo(lcSend) << "not a text file:" << path;
        control.inform(NotTextFileMessage(path));
        return false;
    }
    if (!scope)
        scope.emplace(control, SendControl::Scope::Kind::File);

    // One job for the whole file: a backend that binds spare keys for characters the
    // layout lacks does so once and puts the keyboard back once, at the end.
    platform::KeystrokeInjector &injector = m_keys.injector();
    platform::InjectionJob job(injector);
    injector.setTargetWindow(pinned);
    // Those of the file's first mebibyte, for the injector to prepare at once. A plain
    // ASCII start has none, and then none are announced as the file goes on either.
    injector.expectCharacters(reader.headCharacters());
    const bool announce = !reader.headCharacters().empty();

    FileLookAhead ahead(reader, announce);
    qint64 lineCount = 0;
    bool paused = false;
    for (ahead.fill(); !ahead.empty(); ahead.fill()) {
        control.setFileLine(lineCount + 1, std::max(reader.lines(), lineCount + 1));
        if (control.stopRequested())
            return false;
        // Anything may have taken the focus during the pause, our own windows included;
        // bring the target back before typing on, and stop if it is gone. Between pauses
        // the target may close too, and the window manager then hands the focus to some
        // other window: the next line must not go there.
        if (paused ? !m_activation.Reactivate(pinned) : !m_activation.HoldsFocus(pinned)) {
            qCInfo(lcSend) << "the file's target is gone or lost the focus at line" << lineCount + 1;
            return false;
        }
        paused = false;
        // A macro typed in the pause may have pointed the keyboard elsewhere.
        injector.setTargetWindow(pinned);
        FileLineKeys line(ahead, injector, announce);
        if (!m_keys.Send(line, pinned))
            return false;
        if (++lineCount % LinesBetweenPauses == 0) {
            if (!control.pause())
                return false;
            paused = true;
        }
    }
    return !reader.failed();
}

void TextSender::PasteClipboard(const QString &clipboardText)
{
    if (m_keys.busy() || !m_activation.ActivateTarget())
        return;
    ClipboardKeys keys(clipboardText);
    m_keys.Send(keys, m_activation.window());
}

} // namespace brindle::send
