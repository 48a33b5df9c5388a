#pragma once

#include "platform/keystrokeinjector.h"

#include <memory>
#include <string>

namespace brindle::platform {

class WaylandConnection;

// Types through one virtual keyboard of our own, created with the injector and kept for
// its life, whose keymap holds every character a job needs (see WaylandKeymap). The
// connection must outlive the injector. `ownAppId`: the app id of this program's own
// windows (see typeActions()).
class WaylandKeystrokeInjector final : public KeystrokeInjector {
public:
    explicit WaylandKeystrokeInjector(WaylandConnection &connection, std::string ownAppId = {});
    ~WaylandKeystrokeInjector() override;
    WaylandKeystrokeInjector(const WaylandKeystrokeInjector &) = delete;
    WaylandKeystrokeInjector &operator=(const WaylandKeystrokeInjector &) = delete;

    void beginJob() override;
    void endJob() override;
    Result typeActions(const KeyActions &actions) override;
    void expectCharacters(const std::u32string &characters) override;
    void setTargetWindow(WindowId window) override;
    bool mayHaveTyped(std::uint32_t time) const override;
    void setWaitHook(WaitHook hook) override;
    void restoreKeyboardNow() override;

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

} // namespace brindle::platform
