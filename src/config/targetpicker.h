#pragma once

#include "core/targetmatcher.h"
#include "platform/windowsystem.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QTimer;

namespace brindle::ui {
class FormGeometry;
}

namespace brindle::config {

class TargetBox;

// The target and how it names the window macros go to: `Targ`, the mode under it
// (`TargMode`) and beside that, as the text is typed or the mode chosen, how many open
// windows they name (`TargMatches`). The list marks those in bold, and the count's tip
// names them, the one that gets the macros first. This program's own windows never show:
// the window system leaves them out.
//
// Windows open, close and change their titles while the dialog is open: the open windows
// are read again each time the list opens, and every second while the picker shows.
class TargetPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr int WidthTwips = 3615;
    static constexpr int HeightTwips = 720;

    TargetPicker(platform::WindowSystem &windows, const ui::FormGeometry &form, QWidget *parent = nullptr);

    void load(const QString &target, core::MatchMode mode);
    QString target() const;
    core::MatchMode mode() const;

private:
    QStringList choices();
    void readOpenWindows();
    void showMatches();

    platform::WindowSystem &m_windows;
    TargetBox *m_target = nullptr;
    QComboBox *m_mode = nullptr;
    QLabel *m_matches = nullptr;
    QTimer *m_watch = nullptr;
    // The windows open when last looked, which the text is held against as it is typed.
    std::vector<platform::WindowInfo> m_open;
};

} // namespace brindle::config
