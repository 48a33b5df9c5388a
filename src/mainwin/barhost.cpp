/*
 * Passes the requests of the startup sequence and the special mode on to the main window, and
 * answers their questions about the desktop. Title lookups go to the window system, screen sizes
 * come from the form geometry in twips, and the rest is forwarded to the window unchanged. The
 * lifecycle and the special mode are members that hold the host they call back into, so control
 * runs from them through this object to the window.
 */
#include "barhost.h"

#include "mainwindow.h"
#include "platform/windowsystem.h"
#include "ui/formgeometry.h"

namespace brindle::mainwin {

// The lifecycle must stay declared before the special mode, which is handed a reference to it
// here. Both receive *this while the host is still being built.
BarHost::BarHost(MainWindow &window, platform::WindowSystem &windows, core::AppSettings &settings,
                 core::MacroTable &macros, core::SettingsStore &store, core::Prompts &prompts,
                 bool firstInstance, core::ProgramLauncher launcher)
    : m_window(window)
    , m_windows(windows)
    , m_lifecycle(settings, macros, store, *this, prompts, firstInstance, std::move(launcher))
    , m_specialMode(settings, macros, store, m_lifecycle, *this)
{
}

bool BarHost::windowExists(const QString &title)
{
    // The view passed below points into this array, so it needs a name that outlives the call.
    const QByteArray utf8 = title.toUtf8();
    return m_windows.findWindowByTitle(std::string_view(utf8.constData(), utf8.size())) != 0;
}

float BarHost::screenWidthTwips() const
{
    return static_cast<float>(ui::FormGeometry(&m_window).screenTwips().width());
}

float BarHost::screenHeightTwips() const
{
    return static_cast<float>(ui::FormGeometry(&m_window).screenTwips().height());
}

void BarHost::applyGeometry(const core::WindowGeometry &geometry)
{
    m_window.applyGeometry(geometry);
}

core::WindowGeometry BarHost::currentGeometry() const
{
    return m_window.currentGeometry();
}

void BarHost::setToolbarVisible(bool visible)
{
    m_window.setToolbarVisible(visible);
}

void BarHost::RebuildMacroButtons()
{
    m_window.RebuildMacroButtons();
}

void BarHost::ApplyOnTop()
{
    m_window.ApplyOnTop();
}

void BarHost::ApplyToolbarSetting()
{
    m_window.ApplyToolbarSetting();
}

void BarHost::CustomizeToolbar()
{
    m_window.CustomizeToolbar();
}

} // namespace brindle::mainwin
