#include "textsender.h"

#include "core/macrotable.h"
#include "escaping.h"
#include "keystrokesender.h"
#include "platform/keystrokeinjector.h"
#include "sendcontrol.h"
#include "targetactivation.h"
#include "textfilereader.h"

#include <QDir>
#include <QFile>

#include <deque>
#include <string>
#include <unordered_set>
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
// The look-ahead for characters to bind stops here, however long the file or its lines:
// a hint about what comes is worth nothing if reading it holds the send up.
constexpr qsizetype LookAheadBytes = 1 << 20;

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

// Characters outside printable ASCII, each once, in the order they first come.
class UncommonCharacters final {
public:
    void add(const QString &text)
    {
        for (char32_t c : text.toStdU32String())
            if ((c < 0x20 || c > 0x7e) && m_seen.insert(c).second)
                m_found.push_back(c);
    }
    const std::u32string &found() const { return m_found; }

private:
    std::u32string m_found;
    std::unordered_set<char32_t> m_seen;
};

// Those of the file's first mebibyte, for the injector to prepare at once. A few thousand
// are more than any keyboard has room for.
std::u32string UncommonCharactersOf(const QString &path)
{
    constexpr std::size_t Enough = 4096;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray head = file.read(LookAheadBytes);
    // A line cut off at the end may end inside a character: it is left out, unless it is
    // all there is.
    if (head.size() == LookAheadBytes) {
        const qsizetype lastBreak = std::max(head.lastIndexOf('\n'), head.lastIndexOf('\r'));
        if (lastBreak > 0)
            head.truncate(lastBreak);
    }
    UncommonCharacters uncommon;
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    for (const QByteArray &line : head.split('\n')) {
        uncommon.add(TextFileReader::decodeLine(line));
        if (uncommon.found().size() >= Enough)
            break;
    }
    return uncommon.found();
}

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

    const TextFileReader::Survey survey = TextFileReader::survey(path);
    if (!survey.readable)
        return false;
    if (survey.hasNul) {
        qCInfo(lcSend) << "not a text file:" << path;
        control.inform(NotTextFileMessage(path));
        return false;
    }
    TextFileReader reader(path);
    if (!reader.open())
        return false;

    SendControl::Scope scope(control, SendControl::Scope::Kind::File);
    // One job for the whole file: a backend that binds spare keys for characters the
    // layout lacks does so once and puts the keyboard back once, at the end.
    platform::InjectionJob job(m_keys.injector());
    m_keys.injector().setTargetWindow(pinned);
    const std::u32string uncommon = UncommonCharactersOf(path);
    m_keys.injector().expectCharacters(uncommon);

    // The lines coming next are read ahead, and before each line the characters of the
    // lines after it are announced (the line's own the injector sees as it types it): with
    // both it knows when each character is needed next, and rebinds spare keys for the
    // next few lines at once. A plain ASCII file has none to announce.
    // Long lines shorten the look-ahead, which never holds more than about a mebibyte.
    std::deque<QString> ahead;
    qsizetype aheadSize = 0;
    auto readAhead = [&] {
        while (ahead.size() < LinesReadAhead && (ahead.empty() || aheadSize < LookAheadBytes / 2)) {
            std::optional<QString> next = reader.readLine();
            if (!next)
                return;
            aheadSize += next->size();
            ahead.push_back(std::move(*next));
        }
    };

    qint64 lineCount = 0;
    bool paused = false;
    for (readAhead(); !ahead.empty(); readAhead()) {
        const QString line = std::move(ahead.front());
        ahead.pop_front();
        aheadSize -= line.size();
        if (!uncommon.empty()) {
            UncommonCharacters coming;
            for (const QString &later : ahead)
                coming.add(later);
            m_keys.injector().expectCharacters(coming.found());
        }

        control.setFileLine(lineCount + 1, std::max(survey.lines, lineCount + 1));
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
        m_keys.injector().setTargetWindow(pinned);
        if (!m_keys.Send(EscapeKeys(line) + QLatin1Char('~'), pinned))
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
    // Every line break becomes one carriage return, which types Enter. Clipboards on
    // Linux mostly break lines with a line feed alone, and removing the line feeds
    // without this would run all the lines together.
    QString text;
    text.reserve(clipboardText.size());
    for (qsizetype i = 0; i < clipboardText.size(); ++i) {
        const QChar c = clipboardText.at(i);
        if (c == QLatin1Char('\r')) {
            text += QLatin1Char('\r');
            if (i + 1 < clipboardText.size() && clipboardText.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            text += QLatin1Char('\r');
        } else {
            text += c;
        }
    }

    QString keys = EscapeMacroText(text) + QStringLiteral("{ENTER}");
    keys.remove(QLatin1Char('\n'));

    if (m_keys.busy() || !m_activation.ActivateTarget())
        return;
    m_keys.Send(keys);
}

} // namespace brindle::send
