#pragma once

#include <chrono>

namespace brindle::core {
struct AppSettings;
}
namespace brindle::platform {
class WindowSystem;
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

private:
    platform::WindowSystem &m_windows;
    const core::AppSettings &m_settings;
    std::chrono::milliseconds m_focusTimeout;
};

} // namespace brindle::send
