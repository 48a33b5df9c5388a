#pragma once

#include "core/chatlimits.h"
#include "ui/formgeometry.h"

#include <QDialog>

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QTabWidget;

namespace brindle::platform {
class WindowSystem;
}
namespace brindle::core {
struct AppSettings;
class MacroTable;
class Prompts;
class SettingsStore;
} // namespace brindle::core

namespace brindle::config {

class MacroPage;
class TargetPicker;

// The modal configuration dialog: macros, quick bio details and options.
//
// Usage: construct, exec(), destroy. OK (CommitConfiguration) writes the quick bio,
// Number and the macros to the store at once and the options to `settings` in memory.
// The close box commits neither the quick bio nor the options, but the macro table keeps
// every edit made on the macro page. Either way the caller brings the main window up to
// date afterwards.
class ConfigureDialog final : public QDialog {
    Q_OBJECT
public:
    // `windows` gives the windows open now, for the target's list and the windows the
    // target names.
    ConfigureDialog(core::AppSettings &settings, core::MacroTable &table, core::SettingsStore &store,
                    platform::WindowSystem &windows, core::Prompts &prompts, QWidget *parent = nullptr);
    ~ConfigureDialog() override;

    // The file dialogs, message box and beep the dialog uses; replaceable before use.

    // OK: commits every page and closes the dialog.
    void CommitConfiguration();

    // The tab strip's choice of tab n (1 to 3), also when tab n is already in front.
    void ChooseTab(int n);

    static constexpr int WidthTwips = 5880;
    static constexpr int HeightTwips = 5655;
    static QString defaultAutoRunPath() { return QStringLiteral("C:\\Program Files\\PowWow\\Powwow.exe"); }

private:
    QWidget *buildBioPage();
    QWidget *buildOtherPage();
    void stackUnderCaption(QGroupBox *frame, QWidget *first, QWidget *second, QWidget *beside);
    void placeWindow();
    void loadOptions();
    void browseForProgram();
    // The chat's limits in a box of their own; OK commits what it kept.
    void editChatLimits();

    void tabChosen(int n);

    core::AppSettings &m_settings;
    core::MacroTable &m_table;
    core::SettingsStore &m_store;
    platform::WindowSystem &m_windows;
    core::Prompts &m_prompts;
    const ui::FormGeometry m_form;

    QTabWidget *m_tabs = nullptr;
    MacroPage *m_macroPage = nullptr;
    std::array<QLineEdit *, 6> m_bio{};
    TargetPicker *m_target = nullptr;
    QButtonGroup *m_version = nullptr;
    QButtonGroup *m_tiling = nullptr;
    QCheckBox *m_onTop = nullptr;
    QCheckBox *m_showToolbar = nullptr;
    QCheckBox *m_runProgram = nullptr;
    QLineEdit *m_programPath = nullptr;
    core::ChatLimits m_chatLimits;
};

} // namespace brindle::config
