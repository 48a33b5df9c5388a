#include "keystrokesender.h"

#include "keys/keystringparser.h"
#include "platform/keystrokeinjector.h"
#include "sendcontrol.h"
#include "targetactivation.h"

#include <algorithm>

namespace brindle::send {

KeystrokeSender::KeystrokeSender(platform::KeystrokeInjector &injector, TargetActivation &activation,
                                 SendControl &control)
    : m_injector(injector), m_activation(activation), m_control(control)
{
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

    const QByteArray utf8 = keyString.toUtf8();
    const keys::ParseResult parsed = keys::KeyStringParser::parse(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!parsed.ok()) {
        qCWarning(lcSend) << "the key string does not parse:" << QString::fromStdString(parsed.error);
        return false;
    }
    if (parsed.actions.empty())
        return true;

    SendControl::Scope scope(m_control, SendControl::Scope::Kind::KeyString);
    platform::InjectionJob job(m_injector);
    m_injector.setTargetWindow(target);
    const platform::KeyActions &actions = parsed.actions;
    const auto total = static_cast<qint64>(actions.size());
    if (total <= ChunkActions)
        return m_injector.typeActions(actions);

    platform::KeyActions chunk;
    chunk.reserve(ChunkActions);
    for (std::size_t pos = 0; pos < actions.size();) {
        if (pos > 0) {
            // Events run here: Stop, a signal, or a click that takes the focus away.
            if (!m_control.pause())
                return false;
            if (!m_activation.HoldsFocus(target)) {
                qCInfo(lcSend) << "the target lost the focus in the middle of a key string";
                return false;
            }
        }
        const std::size_t end = std::min(actions.size(), pos + ChunkActions);
        chunk.assign(actions.begin() + static_cast<std::ptrdiff_t>(pos),
                     actions.begin() + static_cast<std::ptrdiff_t>(end));
        if (!m_injector.typeActions(chunk))
            return false;
        pos = end;
        m_control.setTyped(static_cast<qint64>(pos), total);
    }
    return true;
}

} // namespace brindle::send
