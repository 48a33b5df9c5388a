#pragma once

#include "appsettings.h"
#include "macrotable.h"
#include "settingsio.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace brindle::core {

class Prompts;
class SettingsStore;

// What the startup sequence, the unload steps and the special mode need of the main
// window and the desktop: the one thing the application fills in for all three.
class StartupHost {
public:
    virtual ~StartupHost() = default;

    virtual bool windowExists(const QString &title) = 0; // exact title of a top-level window

    virtual float screenWidthTwips() const = 0;
    virtual float screenHeightTwips() const = 0;
    virtual void applyGeometry(const WindowGeometry &geometry) = 0; // outer frame, twips
    virtual WindowGeometry currentGeometry() const = 0;
    virtual void setToolbarVisible(bool visible) = 0;

    // The bar's buttons, z-order and toolbar made to match the settings again.
    virtual void RebuildMacroButtons() = 0;
    virtual void ApplyOnTop() = 0;
    virtual void ApplyToolbarSetting() = 0;
    // Lets the user rearrange the toolbar and shows the result.
    virtual void CustomizeToolbar() = 0;
};

// Starts a program without waiting for it; false when it could not be started.
using ProgramLauncher = std::function<bool(const QString &program, const QStringList &arguments)>;
bool StartDetached(const QString &program, const QStringList &arguments);

// The program's life cycle: the startup sequence, run when the main window loads (and
// again by the special mode), and the unload steps, run once when it closes.
class Lifecycle final {
public:
    Lifecycle(AppSettings &settings, MacroTable &macros, SettingsStore &store, StartupHost &host,
              Prompts &prompts, bool firstInstance, ProgramLauncher launcher = StartDetached);

    // False when the program must end now: another instance was already running, or the
    // program began to end while the start-up message showed (nothing is read then).
    bool RunStartupSequence();
    // Writes the settings back. Runs at most once; later calls do nothing. Before the
    // settings were read it writes nothing: the record then holds defaults, not the user's.
    void RunUnloadSteps();

    // Starts AutoRunWhere; every failure is quiet.
    void RunAutoRun();

    static const QString AlreadyRunningMessage;
    static const QString NotDetectedMessage;
    // Values of the settings file too long to read (`keys`, "Section/Key"), told once the
    // settings are read.
    static QString TooLongMessage(const QString &file, const QStringList &keys);

private:
    AppSettings &m_settings;
    MacroTable &m_macros;
    SettingsStore &m_store;
    StartupHost &m_host;
    Prompts &m_prompts;
    bool m_firstInstance;
    ProgramLauncher m_launcher;
    bool m_loaded = false;
    bool m_unloaded = false;
};

} // namespace brindle::core
