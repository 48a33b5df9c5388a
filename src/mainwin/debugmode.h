#pragma once

#include <QString>

namespace brindle::core {
struct AppSettings;
class Lifecycle;
class MacroTable;
class SettingsStore;
class StartupHost;
} // namespace brindle::core

namespace brindle::mainwin {

// The maintainer's door: a code typed into its input box puts the window, the buttons or
// the toolbar back as they were first; whatever was entered, the settings are written.
class SpecialMode final {
public:
    SpecialMode(core::AppSettings &settings, core::MacroTable &macros, core::SettingsStore &store,
                core::Lifecycle &lifecycle, core::StartupHost &host);

    // Acts on the text entered into the special mode's input box.
    void Run(const QString &entered);

private:
    core::AppSettings &m_settings;
    core::MacroTable &m_macros;
    core::SettingsStore &m_store;
    core::Lifecycle &m_lifecycle;
    core::StartupHost &m_host;
};

} // namespace brindle::mainwin
