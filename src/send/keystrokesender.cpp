#include "keystrokesender.h"

#include "keys/keystringparser.h"
#include "platform/keystrokeinjector.h"
#include "sendcontrol.h"
#include "targetactivation.h"

#include <algorithm>

namespace brindle::send {

namespace {

// A key string given whole: one piece.
class WholeKeyString final : public KeyStream {
public:
    explicit WholeKeyString(const QString &keys) : m_keys(keys) {}
    bool next(QString &keys) override
    {
        if (m_given)
            return false;
        m_given = true;
        keys = m_keys;
        return true;
    }

private:
    const QString &m_keys;
    bool m_given = false;
};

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

bool KeystrokeSender::Send(const QString &keyString)
{
    return Send(keyString, m_activation.window());
}

bool KeystrokeSender::Send(const QString &keyString, platform::WindowId target)
{
    WholeKeyString whole(keyString);
    return Send(whole, target);
}

bool KeystrokeSender::Send(KeyStream &keys, platform::WindowId target)
{
    if (m_control.typing()) {
        qCInfo(lcSend) << "a send is still typing: another one does not start";
        return false;
    }
    if (m_control.stopRequested())
        return false;
    if (target == 0) {
        qCWarning(lcSend) << "no target window: the key string is not typed";
        return false;
    }

    // The first piece with keys in it is parsed before anything is begun: a malformed key
    // string given whole types nothing, and one with no keys begins no job.
    QString piece;
    platform::KeyActions actions;
    qint64 doneBefore = keys.done();
    while (actions.empty()) {
        if (!keys.next(piece))
            return !keys.failed();
        if (!parse(piece, actions))
            return false;
        if (actions.empty())
            doneBefore = keys.done();
    }

    SendControl::Scope scope(m_control, SendControl::Scope::Kind::KeyString);
    platform::InjectionJob job(m_injector);
    m_injector.setTargetWindow(target);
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
                    return false;
                if (!m_activation.HoldsFocus(target)) {
                    qCInfo(lcSend) << "the target lost the focus in the middle of a key string";
                    return false;
                }
            }
            first = false;
            const std::size_t end = std::min(actions.size(), pos + ChunkActions);
            chunk.assign(actions.begin() + static_cast<std::ptrdiff_t>(pos),
                         actions.begin() + static_cast<std::ptrdiff_t>(end));
            if (!m_injector.typeActions(chunk))
                return false;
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
            return !keys.failed();
        if (!parse(piece, actions))
            return false;
    }
}

} // namespace brindle::send
