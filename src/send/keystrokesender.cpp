#include "keystrokesender.h"

#include "platform/keystringparser.h"
#include "platform/keystrokeinjector.h"

namespace brindle::send {

KeystrokeSender::KeystrokeSender(platform::KeystrokeInjector &injector) : m_injector(injector) {}

bool KeystrokeSender::Send(const QString &keyString)
{
    const QByteArray utf8 = keyString.toUtf8();
    const platform::ParseResult parsed =
        platform::KeyStringParser::parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!parsed.ok())
        return false;
    if (parsed.actions.empty())
        return true;
    return m_injector.typeActions(parsed.actions);
}

} // namespace brindle::send
