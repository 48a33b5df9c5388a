#pragma once

#include "platform/keystrokeinjector.h"

#include <memory>

namespace brindle::platform {

class GnomeShell;

// Types through our GNOME Shell extension (see GnomeShell), which must outlive it. Into a
// window whose text field takes input-method text (GTK, foot, most native Wayland
// programs), characters are committed as text, so every character arrives exactly,
// whatever the layout; named keys and characters with modifiers are key events. Into
// other windows (Qt 6.4, X11 programs) characters are key events of the user's layout,
// and those the layout lacks are pasted: put on the clipboard, then Control+V, with the
// user's clipboard text put back after (a clipboard holding more than text, such as an
// image, is left alone and the call stops there).
//
// The shell checks before every step that the target still has the focus and that keys
// reach it, and lets go of every key a call pressed before it answers. It answers once it
// has passed every key press on to the target, so the focus may move on at once; text
// after keys waits until the target has read them, and a call that cannot see that
// within a few seconds stops there (typeActions answers false).
class GnomeKeystrokeInjector final : public KeystrokeInjector {
public:
    explicit GnomeKeystrokeInjector(GnomeShell &shell);
    ~GnomeKeystrokeInjector() override;
    GnomeKeystrokeInjector(const GnomeKeystrokeInjector &) = delete;
    GnomeKeystrokeInjector &operator=(const GnomeKeystrokeInjector &) = delete;

    void beginJob() override;
    void endJob() override;
    Result typeActions(const KeyActions &actions) override;
    void setTargetWindow(WindowId window) override;
    bool mayHaveTyped(std::uint32_t time) const override;

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

} // namespace brindle::platform
