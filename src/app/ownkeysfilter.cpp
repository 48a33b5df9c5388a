#include "ownkeysfilter.h"

#include "platform/keystrokeinjector.h"

#include <QKeyEvent>

#include <cstdint>

namespace brindle::app {

OwnKeysFilter::OwnKeysFilter(const platform::KeystrokeInjector &injector, QObject *parent)
    : QObject(parent), m_injector(injector)
{
}

bool OwnKeysFilter::eventFilter(QObject *watched, QEvent *event)
{
    (void)watched;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // The display server's time stamp, which the platform plugin passes on as it is.
        const auto stamp = static_cast<std::uint32_t>(static_cast<QKeyEvent *>(event)->timestamp());
        if (stamp == 0 || !m_injector.mayHaveTyped(stamp))
            return false;
        // Taken, so that no shortcut fires for it either.
        event->accept();
        return true;
    }
    default:
        return false;
    }
}

} // namespace brindle::app
