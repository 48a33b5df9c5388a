#pragma once

#include <QString>

namespace brindle::platform {
class KeystrokeInjector;
}

namespace brindle::send {

// Types key strings into the focused window through an injector.
class KeystrokeSender final {
public:
    explicit KeystrokeSender(platform::KeystrokeInjector &injector);

    // Parses `keyString` and types it, returning when the display has every key. False
    // when the string is malformed (nothing is typed) or typing failed part way.
    bool Send(const QString &keyString);

    platform::KeystrokeInjector &injector() { return m_injector; }

private:
    platform::KeystrokeInjector &m_injector;
};

} // namespace brindle::send
