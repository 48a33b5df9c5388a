#pragma once

#include "platform/keystrokeinjector.h"

#include <memory>

namespace brindle::platform {

class X11Display;

// Types through the XTEST extension, in the layout the user has active. Characters the
// layout lacks are bound to unused keycodes for the length of a job. The display must
// outlive the injector, which puts the keymap back when it goes.
class X11KeystrokeInjector final : public KeystrokeInjector {
public:
    explicit X11KeystrokeInjector(X11Display &display);
    ~X11KeystrokeInjector() override;
    X11KeystrokeInjector(const X11KeystrokeInjector &) = delete;
    X11KeystrokeInjector &operator=(const X11KeystrokeInjector &) = delete;

    void expectCharacters(const std::u32string &characters) override;
    void setTargetWindow(WindowId window) override;
    bool watchesTarget() const override;

    void beginJob() override;
    void endJob() override;
    Result typeActions(const KeyActions &actions) override;
    bool mayHaveTyped(std::uint32_t time) const override;
    void setWaitHook(WaitHook hook) override;
    void restoreKeyboardNow() override;

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

} // namespace brindle::platform
