#pragma once

#include "barhost.h"
#include "commands.h"
#include "placement.h"
#include "sendstrip.h"
#include "toolbarmodel.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QMenu;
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

class BarInput;

// Lets the user edit the toolbar's arrangement; returns when done. Tests replace it so
// that nothing waits for a person.
using ToolbarCustomizer = std::function<void(ToolbarArrangement &arrangement)>;

// The button bar: the program's main window. It holds the macro buttons, the toolbar
// and the command menu and lays them out; its input, the strip of a running send and the
// startup host are their own parts.
class MainWindow final : public QWidget {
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

    void RebuildMacroButtons();
    void LayoutMacroButtons();
    void ApplyToolbarSetting();
    void ApplyOnTop();
    void CustomizeToolbar();
    void ToggleOnTop();
    void ToolbarButtonClicked(int index);
    void ShowPopupMenu();
    void RunSpecialMode();
    void SendFile();
    void PasteText();
    void ExitProgram();

    // The outer frame, in twips.
    void applyGeometry(const core::WindowGeometry &geometry);
    core::WindowGeometry currentGeometry() const;
    void setToolbarVisible(bool visible);

    void setToolbarCustomizer(ToolbarCustomizer customizer) { m_customizeToolbar = std::move(customizer); }
    const std::vector<QPushButton *> &macroButtons() const { return m_mac; }
    QToolBar *toolbar() const { return m_toolbar; }
    QAction *toolbarAction(int index) const;
    QMenu *commandMenu() const { return m_menu; }
    // The strip at the bar's foot that shows a running send and stops it.
    SendStrip *sendStrip() const { return m_sendStrip; }
    QToolButton *stopButton() const { return m_sendStrip->stopButton(); }
    BarHost &host() { return m_host; }

signals:
    // Exit Program is about to write the settings and end the program: the last moment
    // for other windows to close properly.
    void exitRequested();

protected:
    bool event(QEvent *event) override;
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

    core::AppSettings &m_settings;
    core::MacroTable &m_macros;
    platform::WindowSystem &m_windows;
    send::TextSender &m_textSender;
    send::CannedBlocks &m_blocks;
    core::Prompts &m_prompts;
    BarHost m_host;
    ToolbarCustomizer m_customizeToolbar;
    CommandDispatcher m_commands;
    FramePlacer m_placer;

    QToolBar *m_toolbar = nullptr;
    QStyle *m_toolbarStyle = nullptr;
    std::map<int, QAction *> m_toolbarActions; // by standard index
    std::vector<QAction *> m_separators;
    std::vector<QIcon> m_images; // ImgList, 1-based through imageIcon
    ToolbarArrangement m_arrangement;
    QMenu *m_menu = nullptr;
    std::vector<QPushButton *> m_mac;
    SendStrip *m_sendStrip = nullptr;
    std::unique_ptr<BarInput> m_input;

    bool m_firstPaintDone = false;
    bool m_fileAsOneMessage = false; // Send File's choice
};

} // namespace brindle::mainwin
