#pragma once

#include "commands.h"
#include "core/startup.h"
#include "debugmode.h"
#include "placement.h"
#include "toolbarmodel.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QProgressBar;
class QPushButton;
class QStyle;
class QToolBar;
class QToolButton;

namespace brindle::platform {
class WindowSystem;
}
namespace brindle::send {
class TextSender;
class CannedBlocks;
} // namespace brindle::send

namespace brindle::mainwin {

// Lets the user edit the toolbar's arrangement; returns when done. Tests replace it so
// that nothing waits for a person.
using ToolbarCustomizer = std::function<void(ToolbarArrangement &arrangement)>;

// The button bar: the program's main window.
class MainWindow final : public QWidget, public core::StartupHost, public SpecialModeWindow {
    Q_OBJECT
public:
    MainWindow(core::AppSettings &settings, core::MacroTable &macros, core::SettingsStore &store,
               platform::WindowSystem &windows, send::TextSender &textSender, send::CannedBlocks &blocks,
               core::Prompts &prompts, bool firstInstance,
               core::ProgramLauncher launcher = core::StartDetached, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Runs the startup sequence. False for a second instance: end the program without
    // showing the window.
    bool Load();

    // The toolbar's and the menu's commands; the application answers those it owns.
    CommandDispatcher &commands() { return m_commands; }

    // What the application runs after the configuration dialog has closed.
    void AfterConfigure();

    void RebuildMacroButtons() override;
    void LayoutMacroButtons();
    void ApplyToolbarSetting() override;
    void ApplyOnTop() override;
    void CustomizeToolbar() override;
    void ToggleOnTop();
    void ToolbarButtonClicked(int index);
    void ShowPopupMenu();
    void RunSpecialMode();
    void SendFile();
    void PasteText();
    void ExitProgram();

    void setToolbarCustomizer(ToolbarCustomizer customizer) { m_customizeToolbar = std::move(customizer); }
    const std::vector<QPushButton *> &macroButtons() const { return m_mac; }
    QToolBar *toolbar() const { return m_toolbar; }
    QAction *toolbarAction(int index) const;
    QMenu *commandMenu() const { return m_menu; }
    // The strip at the bar's foot that shows a running send and stops it.
    QWidget *sendStrip() const { return m_sendStrip; }
    QToolButton *stopButton() const { return m_stopButton; }
    core::Lifecycle &lifecycle() { return m_lifecycle; }

    // Twips per pixel across and down, from the screen's logical resolution.
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;

    // core::StartupHost
    bool windowExists(const QString &title) override;
    float screenWidthTwips() const override;
    float screenHeightTwips() const override;
    void applyGeometry(const core::WindowGeometry &geometry) override;
    core::WindowGeometry currentGeometry() const override;
    void setToolbarVisible(bool visible) override;
    void rebuildMacroButtons() override { RebuildMacroButtons(); }

signals:
    // Exit Program is about to write the settings and end the program: the last moment
    // for other windows to close properly.
    void exitRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildToolbar();
    void applyArrangement();
    void buildMenu();
    void macroClicked(int index);
    QPushButton *createMacroButton(int index);
    void placeToolbar();
    double toolbarHeightTwips() const;
    bool toolbarShown() const;
    QIcon toolbarIcon(int entry) const;
    bool handleKeyPreview(QObject *watched, QEvent *event);
    void buildSendStrip();
    void updateSendStrip();
    void placeSendStrip();
    int sendStripHeight() const;
    bool handleEnterOnButton(QWidget *widget, const QKeyEvent *key);

    core::AppSettings &m_settings;
    core::MacroTable &m_macros;
    core::SettingsStore &m_store;
    platform::WindowSystem &m_windows;
    send::TextSender &m_textSender;
    send::CannedBlocks &m_blocks;
    core::Prompts &m_prompts;
    core::Lifecycle m_lifecycle;
    ToolbarCustomizer m_customizeToolbar;
    CommandDispatcher m_commands;
    SpecialMode m_specialMode;
    FramePlacer m_placer;

    QToolBar *m_toolbar = nullptr;
    QStyle *m_toolbarStyle = nullptr;
    std::map<int, QAction *> m_toolbarActions; // by standard index
    std::vector<QAction *> m_separators;
    std::vector<QIcon> m_images; // ImgList, 1-based through imageIcon
    ToolbarArrangement m_arrangement;
    QMenu *m_menu = nullptr;
    std::vector<QPushButton *> m_mac;
    QWidget *m_sendStrip = nullptr;
    QProgressBar *m_sendProgress = nullptr;
    QToolButton *m_stopButton = nullptr;

    QPushButton *m_enterDownOn = nullptr; // the macro button Enter went down on
    bool m_firstPaintDone = false;
};

} // namespace brindle::mainwin
