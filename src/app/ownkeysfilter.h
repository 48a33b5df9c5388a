#pragma once

#include <QObject>

namespace brindle::platform {
class KeystrokeInjector;
}

namespace brindle::app {

// Keeps our own sends' keys from acting in our own windows. A click on the bar in the
// middle of a line gives it the focus before the injector sees that the target lost it,
// and the keys typed meanwhile arrive there once the send has stopped: the line's Enter
// would press the focused macro button and start the send over, a letter could choose
// an item of an open menu. Installed on the application, after every other filter.
class OwnKeysFilter final : public QObject {
public:
    explicit OwnKeysFilter(const platform::KeystrokeInjector &injector, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const platform::KeystrokeInjector &m_injector;
};

} // namespace brindle::app
