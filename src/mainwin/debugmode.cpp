/*
 * Carries out a special code by changing the store first and then bringing the running bar in line
 * with it. A reset deletes the stored section, reloads from the store and has the host refresh
 * what is on screen. Each path that returns normally ends by writing the settings back.
 */
#include "debugmode.h"

#include "core/appsettings.h"
#include "core/macrotable.h"
#include "core/settingskeys.h"
#include "core/settingsstore.h"
#include "core/startup.h"
#include "debugcodes.h"

namespace brindle::mainwin {

SpecialMode::SpecialMode(core::AppSettings &settings, core::MacroTable &macros, core::SettingsStore &store,
                         core::Lifecycle &lifecycle, core::StartupHost &host)
    : m_settings(settings), m_macros(macros), m_store(store), m_lifecycle(lifecycle), m_host(host)
{
}

void SpecialMode::Run(const QString &entered)
{
    switch (ParseSpecialCode(entered)) {
    case SpecialCode::PanelHome:
        m_store.deleteSection(QString::fromLatin1(core::sections::Window));
        m_lifecycle.RunStartupSequence();
        // OnTop fell back to its default: the z-order and the toolbar button follow it.
        m_host.ApplyOnTop();
        break;
    case SpecialCode::KeysHome:
        m_store.deleteSection(QString::fromLatin1(core::sections::Buttons));
        // Set before the load, which is given these settings, so it doesn't see the old count.
        m_settings.Number = static_cast<qint16>(core::keys::Number.defaultValue().toInt());
        core::LoadMacroTable(m_store, m_settings, m_macros);
        m_host.RebuildMacroButtons();
        m_host.ApplyToolbarSetting();
        break;
    case SpecialCode::IconBar:
        m_host.CustomizeToolbar();
        break;
    case SpecialCode::None:
        break;
    }

    // Runs for an unknown code too. The geometry is asked for only now, so after PANELHOME it is
    // the one the window has once the startup sequence has run.
    core::SaveSettings(m_store, m_settings, m_macros, m_host.currentGeometry());
    m_store.sync();
}

} // namespace brindle::mainwin
