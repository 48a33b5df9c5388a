#include "startup.h"

#include "prompts.h"

#include "iniformat.h"
#include "settingskeys.h"
#include "settingsstore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace brindle::core {

const QString Lifecycle::AlreadyRunningMessage = QStringLiteral("BrindleDeck already running");
const QString Lifecycle::NotDetectedMessage = QStringLiteral(
    "PowWow not detected... Run PowWow and reload BrindleDeck or go to configure (right-click somewhere) "
    "and choose your target.");

QString Lifecycle::TooLongMessage(const QString &file, const QStringList &keys)
{
    return QStringLiteral("Some settings in %1 are longer than Brindle Deck reads (%2 characters a value) "
                          "and were left out: %3. They stay in the file as they are.")
        .arg(QDir::toNativeSeparators(file))
        .arg(ini::MaxValueChars)
        .arg(keys.join(QStringLiteral(", ")));
}

bool StartDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

Lifecycle::Lifecycle(AppSettings &settings, MacroTable &macros, SettingsStore &store, StartupHost &host,
                     Prompts &prompts, bool firstInstance, ProgramLauncher launcher)
    : m_settings(settings)
    , m_macros(macros)
    , m_store(store)
    , m_host(host)
    , m_prompts(prompts)
    , m_firstInstance(firstInstance)
    , m_launcher(std::move(launcher))
{
}

bool Lifecycle::RunStartupSequence()
{
    if (!m_firstInstance) {
        m_prompts.information(nullptr, AlreadyRunningMessage);
        return false;
    }

    m_settings.Target = m_store.get(keys::Target);
    if (m_settings.Target == NoTarget) {
        // The later title wins when both are open.
        for (const QString &title : DetectedTargetTitles())
            if (m_host.windowExists(title))
                m_settings.Target = title;
    }
    if (m_settings.Target == NoTarget) {
        m_prompts.critical(nullptr, NotDetectedMessage);
        if (m_prompts.ended())
            return false; // nothing read and nothing started: the program is ending
    }

    WindowGeometry geometry = LoadSettings(m_store, m_settings, m_host.screenHeightTwips());
    m_loaded = true;
    if (const QStringList refused = m_store.refusedKeys(); !refused.isEmpty())
        m_prompts.information(nullptr, TooLongMessage(m_store.fileName(), refused));
    if (m_settings.AutoRun == 1)
        RunAutoRun();
    m_host.setToolbarVisible(m_settings.ToolOn == 1);

    // Keep the window reachable when the stored place lies beyond the screen, on whichever
    // side; a window partly off screen is the user's choice and stays.
    if (geometry.top > m_host.screenHeightTwips() || geometry.top + geometry.height <= 0)
        geometry.top = DefaultTop(m_host.screenHeightTwips());
    if (geometry.left > m_host.screenWidthTwips() || geometry.left + geometry.width <= 0)
        geometry.left = 120;
    m_host.applyGeometry(geometry);

    LoadMacroTable(m_store, m_settings, m_macros);
    m_host.RebuildMacroButtons();
    return true;
}

void Lifecycle::RunUnloadSteps()
{
    if (m_unloaded || !m_loaded)
        return;
    m_unloaded = true;
    SaveSettings(m_store, m_settings, m_macros, m_host.currentGeometry());
    if (m_settings.Target != NoTarget)
        m_store.save(keys::Target, m_settings.Target);
    m_store.sync();
}

namespace {

// A bare name is a program on PATH, never a file that happens to lie in the working
// directory (the folder a user starts us from may hold anything). Only entries of PATH
// that are absolute count, for the same reason: an empty entry or "." means the
// working directory.
QString FindOnPath(const QString &name)
{
    QStringList dirs;
    for (const QString &dir : qEnvironmentVariable("PATH").split(QDir::listSeparator()))
        if (QDir::isAbsolutePath(dir))
            dirs << dir;
    if (dirs.isEmpty())
        return {};
    return QStandardPaths::findExecutable(name, dirs);
}

bool IsPath(const QString &program)
{
    return program.contains(u'/') || QDir::isAbsolutePath(program);
}

} // namespace

void Lifecycle::RunAutoRun()
{
    const QString where = m_settings.AutoRunWhere;
    if (where.trimmed().isEmpty())
        return;
    // A path that names a program as a whole may hold blanks; only otherwise is the text a
    // command line of program and arguments. No shell is involved either way.
    if (IsPath(where)) {
        const QFileInfo whole(where);
        if (whole.isFile() && whole.isExecutable()) {
            m_launcher(whole.absoluteFilePath(), {});
            return;
        }
    }
    const QStringList parts = QProcess::splitCommand(where);
    if (parts.isEmpty())
        return;
    const QString program = IsPath(parts.first()) ? parts.first() : FindOnPath(parts.first());
    if (program.isEmpty())
        return; // not on PATH: quiet, like every other failure here
    m_launcher(program, parts.mid(1));
}

} // namespace brindle::core
