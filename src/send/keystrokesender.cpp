#include "keystrokesender.h"

#include "keys/keystringparser.h"
#include "linesources.h"
#include "linesplitter.h"
#include "platform/keystrokeinjector.h"
#include "sendcontrol.h"
#include "targetactivation.h"

#include <QThread>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace brindle::send {

namespace {

// False, with a warning, when `keys` does not parse.
bool parse(const QString &keys, platform::KeyActions &actions)
{
    const QByteArray utf8 = keys.toUtf8();
    keys::ParseResult parsed = keys::KeyStringParser::parse(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!parsed.ok()) {
        qCWarning(lcSend) << "the key string does not parse:" << QString::fromStdString(parsed.error);
        return false;
    }
    actions = std::move(parsed.actions);
    return true;
}

// The actions of one line's key stream, a batch at a time, cut where the chat takes no
// longer lines.
class ActionFeed final {
public:
    // `gather`: the actions of several pieces go together, up to that many (0: a piece
    // at a time), for an injector that takes joined lines in one call.
    ActionFeed(KeyStream &keys, int splitAt, std::size_t gather = 0)
        : m_keys(keys), m_splitter(splitAt), m_splits(splitAt > 0), m_gather(gather)
    {
    }

    // Fills `actions` with the next ones to type; when none are left, says how the line
    // ended instead: typed whole, or stopped.
    std::optional<SendResult> next(platform::KeyActions &actions)
    {
        actions.clear();
        if (m_malformed)
            return SendResult::stopped(StopReason::Code::KeySyntax);
        QString piece;
        while (actions.empty() || (m_gather > 0 && actions.size() < m_gather && !m_ended)) {
            if (m_ended) {
                if (!actions.empty())
                    break;
                return m_failed ? SendResult::stopped(m_keys.failure()) : SendResult{};
            }
            if (!m_keys.next(piece)) {
                // What was held back is typed before the line ends, also when reading failed.
                m_ended = true;
                m_failed = m_keys.failed();
                m_splitter.finish(actions);
                continue;
            }
            if (m_gather > 0) {
                // A piece that does not parse ends the feed where it stands: what came
                // before it is typed, as it would have been piece by piece.
                if (!parse(piece, m_parsed)) {
                    if (actions.empty())
                        return SendResult::stopped(StopReason::Code::KeySyntax);
                    m_malformed = true;
                    break;
                }
                actions.insert(actions.end(), m_parsed.begin(), m_parsed.end());
                if (actions.empty())
                    m_doneBefore = m_keys.done();
                continue;
            }
            if (!m_splits) {
                if (!parse(piece, actions))
                    return SendResult::stopped(StopReason::Code::KeySyntax);
            } else {
                if (!parse(piece, m_parsed))
                    return SendResult::stopped(StopReason::Code::KeySyntax);
                m_splitter.push(m_parsed, actions);
            }
            if (actions.empty())
                m_doneBefore = m_keys.done();
        }
        return std::nullopt;
    }
    // How far the pieces read before these actions went (for the progress).
    qint64 doneBefore() const { return m_doneBefore; }
    void typedUpTo(qint64 done) { m_doneBefore = done; }

private:
    KeyStream &m_keys;
    LineSplitter m_splitter;
    const bool m_splits;
    const std::size_t m_gather;
    platform::KeyActions m_parsed;
    qint64 m_doneBefore = m_keys.done();
    bool m_ended = false;
    bool m_failed = false;
    bool m_malformed = false;
};

// Consecutive lines of a send as one stream of pieces, for an injector that watches the
// target itself: it checks the focus and ends each call with the server having taken
// every key, so the lines need no call each. Whole lines only, never past a pause, and
// no further once `reach` keys have gone in: about a chunk's worth, or for the lines of
// one message all of them.
class JoinedLines final : public KeyStream {
public:
    JoinedLines(LineSource &lines, KeyStream &first, qint64 before, std::size_t reach)
        : m_lines(lines), m_line(&first), m_before(before), m_reach(reach)
    {
    }
    bool next(QString &keys) override
    {
        for (;;) {
            if (m_line->next(keys)) {
                m_size += static_cast<std::size_t>(keys.size());
                return true;
            }
            if (m_line->failed() || m_size >= m_reach || m_lines.pauseAfter(m_before + m_count))
                return false;
            KeyStream *following = m_lines.next();
            if (!following) {
                m_sourceEnded = true;
                return false;
            }
            m_line = following;
            ++m_count;
        }
    }
    bool failed() const override { return m_line->failed(); }
    StopReason::Code failure() const override { return m_line->failure(); }
    qint64 done() const override { return m_line->done(); }
    qint64 total() const override { return m_line->total(); }
    // The lines begun, and whether the source had no more after them.
    qint64 count() const { return m_count; }
    bool sourceEnded() const { return m_sourceEnded; }

private:
    LineSource &m_lines;
    KeyStream *m_line;
    const qint64 m_before;
    const std::size_t m_reach;
    std::size_t m_size = 0;
    qint64 m_count = 1;
    bool m_sourceEnded = false;
};

// Where a chunk from `pos` up to `end` ends when each line of chat must wait for its turn:
// after the first line's Enter in it.
std::size_t endOfLine(const platform::KeyActions &actions, std::size_t pos, std::size_t end)
{
    for (std::size_t i = pos; i < end; ++i)
        if (EndsLine(actions[i]))
            return i + 1;
    return end;
}

} // namespace

KeystrokeSender::KeystrokeSender(platform::KeystrokeInjector &injector, TargetActivation &activation,
                                 SendControl &control)
    : m_injector(injector), m_activation(activation), m_control(control)
{
    m_injector.setWaitHook([&control] { return control.keepWaiting(); });
    m_activation.setWaitHook([&control] { return control.keepWaiting(); });
    setClock({});
}

void KeystrokeSender::setClock(Clock clock)
{
    if (!clock.now)
        clock.now = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        };
    if (!clock.sleep)
        clock.sleep = [](std::chrono::milliseconds time) {
            QThread::msleep(static_cast<unsigned long>(time.count()));
        };
    m_clock = std::move(clock);
}

KeystrokeSender::~KeystrokeSender()
{
    // Both may outlive us, and the injector may still wait as it goes.
    m_injector.setWaitHook({});
    m_activation.setWaitHook({});
}

bool KeystrokeSender::busy() const
{
    return m_control.typing();
}

bool KeystrokeSender::admits(const SendJob &job) const
{
    switch (m_control.activity()) {
    case SendControl::Activity::Idle:
        return true;
    case SendControl::Activity::Paused:
        return !job.pausesBetweenLines();
    case SendControl::Activity::Typing:
        return false;
    }
    return false;
}

SendResult KeystrokeSender::run(const SendJob &job)
{
    if (!admits(job)) {
        if (m_control.activity() == SendControl::Activity::Typing) {
            qCInfo(lcSend) << "a send is under way: the" << job.name() << "waits for its turn";
            m_waiting.push_back({job, m_control.stops()});
        } else {
            qCInfo(lcSend) << "a send is under way: the" << job.name() << "does not start";
        }
        return SendResult::notStarted();
    }
    const SendResult result = start(job);
    runWaiting();
    return result;
}

void KeystrokeSender::runWaiting()
{
    if (m_runningWaiting)
        return;
    m_runningWaiting = true;
    while (!m_waiting.empty() && m_control.activity() != SendControl::Activity::Typing) {
        const Waiting next = m_waiting.front();
        m_waiting.pop_front();
        if (next.stopsBefore == m_control.stops())
            run(next.job);
    }
    m_runningWaiting = false;
}

SendResult KeystrokeSender::start(const SendJob &job)
{
    SendControl::Run run(m_control, job.pausesBetweenLines());
    if (!m_activation.ActivateTarget())
        return SendResult::notStarted();
    // This window and no other gets the send, whatever happens while events run.
    const platform::WindowId target = m_activation.window();
    const QString title = m_activation.title();

    const Shape shape = shapeFor(job);
    const std::unique_ptr<LineSource> lines = makeLineSource(job, m_injector, m_control);
    std::optional<SendResult> result = lines->prepare();
    if (!result)
        result = typeLines(*lines, target, title, shape, job.pausesBetweenLines());
    if (result->reason) {
        qCInfo(lcSend) << "the" << job.name() << "stopped:" << result->reason->text;
        run.endedEarly(*result->reason);
    }
    return *result;
}

KeystrokeSender::Shape KeystrokeSender::shapeFor(const SendJob &job)
{
    // A page's keys open the chat's own box for it: no line of the chat.
    if (!m_limits || job.kind() == SendJob::Kind::Page)
        return {};
    const core::ChatLimits limits = m_limits();
    Shape shape;
    shape.splitAt = limits.split ? limits.splitAt : 0;
    shape.pace = limits.pace;
    if (shape.pace)
        m_pacer.setLimit(limits.lines, std::chrono::seconds(limits.seconds));
    return shape;
}

KeystrokeSender::Turn KeystrokeSender::awaitTurn()
{
    bool waited = false;
    for (;;) {
        const std::chrono::milliseconds now = m_clock.now();
        const std::chrono::milliseconds wait = m_pacer.waitAt(now);
        if (wait.count() <= 0) {
            m_pacer.take(now);
            if (waited)
                m_control.setWaiting(false);
            return waited ? Turn::Waited : Turn::Free;
        }
        if (!waited)
            qCInfo(lcSend) << "the next line waits" << wait.count() << "ms for the chat's limit";
        waited = true;
        m_control.setWaiting(true);
        m_clock.sleep(std::min(wait, WaitSlice));
        // Events run as in any pause, other sends' included where they may start.
        if (!m_control.pause()) {
            m_control.setWaiting(false);
            return Turn::Stopped;
        }
    }
}

SendResult KeystrokeSender::typeLines(LineSource &lines, platform::WindowId target, const QString &title,
                                      const Shape &shape, bool pausesBetweenLines)
{
    // Opened at the first line: a send that types nothing begins no job.
    std::optional<platform::InjectionJob> job;
    bool check = lines.checkFirstLine();
    bool paused = false;
    // Lines go to the injector together where nothing between them needs a call's end.
    const bool joins = m_injector.watchesTarget() && !shape.pace && shape.splitAt == 0;
    for (qint64 typed = 0;;) {
        KeyStream *line = lines.next();
        if (!line)
            break;
        if (m_control.stopRequested())
            return SendResult::stopped(StopReason::Code::Asked);
        // Between a file's lines the wait for the chat is a pause like the one after every
        // fifth line; the lines of other sends wait inside the key string.
        const bool turnHere = shape.pace && pausesBetweenLines;
        if (turnHere) {
            const Turn turn = awaitTurn();
            if (turn == Turn::Stopped)
                return SendResult::stopped(StopReason::Code::Asked);
            paused = paused || turn == Turn::Waited;
        }
        // Anything may have taken the focus during a pause, our own windows included;
        // bring the target back before typing on, and stop if it is gone. Between pauses
        // the target may close too, and the window manager then hands the focus to some
        // other window: the next line must not go there.
        // The injector may already be watching the target: it then finds out itself, and
        // without asking the display server again. A target that kept the focus through
        // the pause is not raised again: that costs the window manager's work and the
        // target's redraw every fifth line, and gives the keys nothing.
        if (check && (paused || !m_injector.watchesTarget())) {
            platform::Result reached = m_activation.HoldsFocus(target);
            if (paused && !reached)
                reached = m_activation.Reactivate(target);
            if (!reached) {
                qCInfo(lcSend).noquote()
                    << "the target cannot take line" << typed + 1 << "-"
                    << platform::causeName(reached.cause()) << "-" << QString::fromStdString(reached.text());
                return lost(title, reached);
            }
        }
        check = true;
        paused = false;
        if (!job) {
            job.emplace(m_injector);
            lines.begin(m_injector);
        }
        // A send typed in a pause may have pointed the keyboard elsewhere.
        m_injector.setTargetWindow(target);
        const std::size_t gather = joins ? std::size_t(ChunkActions) : 0;
        // The lines of one message are one line of the chat: cut and paced as one, and
        // nothing comes in between them.
        const std::size_t reach = lines.oneMessage() ? std::numeric_limits<std::size_t>::max() : gather;
        JoinedLines joined(lines, *line, typed, reach); // a reach of 0: this line alone
        const SendResult result = typeLine(joined, target, title, shape, turnHere, gather);
        if (!result.typed())
            return result;
        typed += joined.count();
        if (joined.sourceEnded())
            break;
        if (lines.pauseAfter(typed)) {
            // What was clicked while the lines went out is typed in this pause.
            runWaiting();
            if (!m_control.pause())
                return SendResult::stopped(StopReason::Code::Asked);
            paused = true;
        }
    }
    if (lines.failed())
        return SendResult::stopped(lines.failure());
    return {};
}

SendResult KeystrokeSender::typeLine(KeyStream &keys, platform::WindowId target, const QString &title,
                                     const Shape &shape, bool turnTaken, std::size_t gather)
{
    // The first piece with keys in it is parsed before anything shows: a malformed key
    // string given whole types nothing.
    ActionFeed feed(keys, shape.splitAt, gather);
    platform::KeyActions actions;
    if (std::optional<SendResult> end = feed.next(actions))
        return *end;

    SendControl::Scope scope(m_control, SendControl::Scope::Kind::KeyString);
    platform::KeyActions chunk;
    chunk.reserve(ChunkActions);
    bool first = true;
    // The next action begins a line of chat that has not had its turn.
    bool lineStarts = shape.pace && !turnTaken;
    for (;;) {
        const qint64 doneBefore = feed.doneBefore();
        const qint64 doneAfter = keys.done();
        const qint64 total = keys.total();
        for (std::size_t pos = 0; pos < actions.size();) {
            bool waited = false;
            if (lineStarts) {
                const Turn turn = awaitTurn();
                if (turn == Turn::Stopped)
                    return SendResult::stopped(StopReason::Code::Asked);
                waited = turn == Turn::Waited;
            }
            if (!first || waited) {
                // Events run here: Stop, a signal, or a click that takes the focus away.
                if (!waited && !m_control.pause())
                    return SendResult::stopped(StopReason::Code::Asked);
                if (const platform::Result holds = m_activation.HoldsFocus(target); !holds) {
                    qCInfo(lcSend).noquote()
                        << "the target lost the focus in the middle of a key string -"
                        << platform::causeName(holds.cause()) << "-" << QString::fromStdString(holds.text());
                    return lost(title, holds);
                }
            }
            first = false;
            std::size_t end = std::min(actions.size(), pos + ChunkActions);
            if (shape.pace)
                end = endOfLine(actions, pos, end);
            chunk.assign(actions.begin() + static_cast<std::ptrdiff_t>(pos),
                         actions.begin() + static_cast<std::ptrdiff_t>(end));
            if (const platform::Result typed = m_injector.typeActions(chunk); !typed)
                return typingFailed(target, title, typed);
            lineStarts = shape.pace && EndsLine(actions[end - 1]);
            pos = end;
            const auto typed = static_cast<qint64>(pos);
            const auto all = static_cast<qint64>(actions.size());
            if (total > 0)
                m_control.setTyped(doneBefore + (doneAfter - doneBefore) * typed / all, total);
            else
                m_control.setTyped(typed, all);
        }
        feed.typedUpTo(doneAfter);
        if (std::optional<SendResult> end = feed.next(actions))
            return *end;
    }
}

SendResult KeystrokeSender::lost(const QString &title, const platform::Result &failure)
{
    // A wait that Stop cut short fails as well.
    if (m_control.stopRequested())
        return SendResult::stopped(StopReason::Code::Asked);
    if (const std::optional<StopReason::Code> code = StopReason::forCause(failure.cause()))
        return SendResult::stopped(*code);
    return SendResult::stopped(m_activation.whyLost(title));
}

SendResult KeystrokeSender::typingFailed(platform::WindowId target, const QString &title,
                                         const platform::Result &failure)
{
    qCInfo(lcSend).noquote() << "the backend did not type every key:" << platform::causeName(failure.cause())
                             << "-" << QString::fromStdString(failure.text());
    // A backend that cannot tell stops typing once the focus leaves the target: that is
    // the reason then. One that still holds it failed to type.
    const bool tells = failure.cause() == platform::Cause::FocusLost || StopReason::forCause(failure.cause());
    if (!tells && !m_control.stopRequested() && m_activation.HoldsFocus(target))
        return SendResult::stopped(StopReason::Code::TypingFailed);
    return lost(title, failure);
}

} // namespace brindle::send
