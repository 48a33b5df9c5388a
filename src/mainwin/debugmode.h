#pragma once

#include "core/settingsio.h"

#include <QString>

namespace brindle::core {
struct AppSettings;
class Lifecycle;
class MacroTable;
class SettingsStore;
} // namespace brindle::core

namespace brindle::mainwin {

// What the special mode changes on the bar once a code has reset part of the settings.
class SpecialModeWindow {
public:
    virtual ~SpecialModeWindow() = default;
    virtual void ApplyOnTop() = 0;
    virtual void RebuildMacroButtons() = 0;
    virtual void ApplyToolbarSetting() = 0;
    // Lets the user rearrange the toolbar and shows the result.
    virtual void CustomizeToolbar() = 0;
    virtual core::WindowGeometry currentGeometry() const = 0;
};

// The maintainer's door: a code typed into its input box puts the window, the buttons or
// the toolbar back as they were first; whatever was entered, the settings are written.
class SpecialMode final {
public:
    SpecialMode(core::AppSettings &settings, core::MacroTable &macros, core::SettingsStore &store,
                core::Lifecycle &lifecycle, SpecialModeWindow &window);

    // Acts on the text entered into the special mode's input box.
    void Run(const QString &entered);

private:
    core::AppSettings &m_settings;
    core::MacroTable &m_macros;
    core::SettingsStore &m_store;
    core::Lifecycle &m_lifecycle;
    SpecialModeWindow &m_window;
};

} // namespace brindle::mainwin
