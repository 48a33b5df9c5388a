#include "keystrokesender.h"

#include "keys/keystringparser.h"
#include "linesources.h"
#include "platform/keystrokeinjector.h"
#include "sendcontrol.h"
#include "targetactivation.h"

#include <algorithm>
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

} // namespace

KeystrokeSender::KeystrokeSender(platform::KeystrokeInjector &injector, TargetActivation &activation,
                                 SendControl &control)
    : m_injector(injector), m_activation(activation), m_control(control)
{
    m_injector.setWaitHook([&control] { return control.keepWaiting(); });
    m_activation.setWaitHook([&control] { return control.keepWaiting(); });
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
        qCInfo(lcSend) << "a send is under way: the" << job.name() << "does not start";
        return SendResult::notStarted();
    }
    SendControl::Run run(m_control, job.pausesBetweenLines());
    if (!m_activation.ActivateTarget())
        return SendResult::notStarted();
    // This window and no other gets the send, whatever happens while events run.
    const platform::WindowId target = m_activation.window();
    const QString title = m_activation.title();

    const std::unique_ptr<LineSource> lines = makeLineSource(job, m_injector, m_control);
    std::optional<SendResult> result = lines->prepare();
    if (!result)
        result = typeLines(*lines, target, title);
    if (result->reason) {
        qCInfo(lcSend) << "the" << job.name() << "stopped:" << result->reason->text;
        run.endedEarly(*result->reason);
    }
    return *result;
}

SendResult KeystrokeSender::typeLines(LineSource &lines, platform::WindowId target, const QString &title)
{
    // Opened at the first line: a send that types nothing begins no job.
    std::optional<platform::InjectionJob> job;
    bool check = lines.checkFirstLine();
    bool paused = false;
    for (qint64 typed = 0;; ++typed) {
        KeyStream *line = lines.next();
        if (!line)
            break;
        if (m_control.stopRequested())
            return SendResult::stopped(StopReason::Code::Asked);
        // Anything may have taken the focus during a pause, our own windows included;
        // bring the target back before typing on, and stop if it is gone. Between pauses
        // the target may close too, and the window manager then hands the focus to some
        // other window: the next line must not go there.
        if (check && (paused ? !m_activation.Reactivate(target) : !m_activation.HoldsFocus(target))) {
            qCInfo(lcSend) << "the target is gone or lost the focus before line" << typed + 1;
            return lost(target, title, false);
        }
        check = true;
        paused = false;
        if (!job) {
            job.emplace(m_injector);
            lines.begin(m_injector);
        }
        // A send typed in a pause may have pointed the keyboard elsewhere.
        m_injector.setTargetWindow(target);
        const SendResult result = typeLine(*line, target, title);
        if (!result.typed())
            return result;
        if (lines.pauseAfter(typed + 1)) {
            if (!m_control.pause())
                return SendResult::stopped(StopReason::Code::Asked);
            paused = true;
        }
    }
    if (lines.failed())
        return SendResult::stopped(StopReason::Code::ReadFailed);
    return {};
}

SendResult KeystrokeSender::typeLine(KeyStream &keys, platform::WindowId target, const QString &title)
{
    // The first piece with keys in it is parsed before anything shows: a malformed key
    // string given whole types nothing.
    QString piece;
    platform::KeyActions actions;
    qint64 doneBefore = keys.done();
    while (actions.empty()) {
        if (!keys.next(piece))
            return keys.failed() ? SendResult::stopped(StopReason::Code::ReadFailed) : SendResult{};
        if (!parse(piece, actions))
            return SendResult::stopped(StopReason::Code::KeySyntax);
        if (actions.empty())
            doneBefore = keys.done();
    }

    SendControl::Scope scope(m_control, SendControl::Scope::Kind::KeyString);
    platform::KeyActions chunk;
    chunk.reserve(ChunkActions);
    bool first = true;
    for (;;) {
        const qint64 doneAfter = keys.done();
        const qint64 total = keys.total();
        for (std::size_t pos = 0; pos < actions.size();) {
            if (!first) {
                // Events run here: Stop, a signal, or a click that takes the focus away.
                if (!m_control.pause())
                    return SendResult::stopped(StopReason::Code::Asked);
                if (!m_activation.HoldsFocus(target)) {
                    qCInfo(lcSend) << "the target lost the focus in the middle of a key string";
                    return lost(target, title, false);
                }
            }
            first = false;
            const std::size_t end = std::min(actions.size(), pos + ChunkActions);
            chunk.assign(actions.begin() + static_cast<std::ptrdiff_t>(pos),
                         actions.begin() + static_cast<std::ptrdiff_t>(end));
            if (!m_injector.typeActions(chunk))
                return lost(target, title, true);
            pos = end;
            const auto typed = static_cast<qint64>(pos);
            const auto all = static_cast<qint64>(actions.size());
            if (total > 0)
                m_control.setTyped(doneBefore + (doneAfter - doneBefore) * typed / all, total);
            else
                m_control.setTyped(typed, all);
        }
        doneBefore = doneAfter;
        actions.clear();
        if (!keys.next(piece))
            return keys.failed() ? SendResult::stopped(StopReason::Code::ReadFailed) : SendResult{};
        if (!parse(piece, actions))
            return SendResult::stopped(StopReason::Code::KeySyntax);
    }
}

SendResult KeystrokeSender::lost(platform::WindowId target, const QString &title, bool typingFailed)
{
    // A wait that Stop cut short fails as well.
    if (m_control.stopRequested())
        return SendResult::stopped(StopReason::Code::Asked);
    // A backend stops typing once the focus leaves the target: that is the reason then.
    if (typingFailed && m_activation.HoldsFocus(target))
        return SendResult::stopped(StopReason::Code::TypingFailed);
    return SendResult::stopped(m_activation.whyLost(title));
}

} // namespace brindle::send
