#pragma once

#include "core/startup.h"
#include "debugmode.h"

namespace brindle::platform {
class WindowSystem;
}

namespace brindle::mainwin {

class MainWindow;

// The bar and the desktop as the startup sequence, the unload steps and the special mode
// see them. Owns those three for the bar.
class BarHost final : public core::StartupHost {
public:
    BarHost(MainWindow &window, platform::WindowSystem &windows, core::AppSettings &settings,
            core::MacroTable &macros, core::SettingsStore &store, core::Prompts &prompts, bool firstInstance,
            core::ProgramLauncher launcher);

    core::Lifecycle &lifecycle() { return m_lifecycle; }
    SpecialMode &specialMode() { return m_specialMode; }

    bool windowExists(const QString &title) override;
    float screenWidthTwips() const override;
    float screenHeightTwips() const override;
    void applyGeometry(const core::WindowGeometry &geometry) override;
    core::WindowGeometry currentGeometry() const override;
    void setToolbarVisible(bool visible) override;
    void RebuildMacroButtons() override;
    void ApplyOnTop() override;
    void ApplyToolbarSetting() override;
    void CustomizeToolbar() override;

private:
    MainWindow &m_window;
    platform::WindowSystem &m_windows;
    core::Lifecycle m_lifecycle;
    SpecialMode m_specialMode;
};

} // namespace brindle::mainwin
