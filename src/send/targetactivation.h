#pragma once

#include "platform/windowsystem.h"

#include <chrono>

namespace brindle::core {
struct AppSettings;
}

namespace brindle::send {

// Finds the target window by its exact title and brings it to the front.
class TargetActivation final {
public:
    TargetActivation(platform::WindowSystem &windows, const core::AppSettings &settings,
                     std::chrono::milliseconds focusTimeout = std::chrono::milliseconds(2000));

    // True when the target was found, brought to the front and holds the keyboard focus;
    // false (type nothing) otherwise.
    bool ActivateTarget();
    // True while the window of the last successful activation still holds the focus. A
    // target that closes, or a window that takes the focus, ends this at once; asking
    // costs no waiting, so a long send asks before each line.
    bool TargetHoldsFocus();

private:
    platform::WindowSystem &m_windows;
    const core::AppSettings &m_settings;
    std::chrono::milliseconds m_focusTimeout;
    platform::WindowId m_window = 0;
};

} // namespace brindle::send
