#pragma once

#include "toolbarmodel.h"

#include <QDialog>
#include <QIcon>

#include <functional>

class QListWidget;
class QPushButton;

namespace brindle::mainwin {

// The toolbar's own customisation dialog: buttons can be added, removed and
// reordered. It edits the arrangement it is given; the caller applies it.
class ToolbarCustomizeDialog final : public QDialog {
    Q_OBJECT
public:
    using IconFor = std::function<QIcon(int entry)>;

    ToolbarCustomizeDialog(ToolbarArrangement &arrangement, IconFor iconFor, QWidget *parent = nullptr);

private:
    void refresh(int shownRow, int availableRow);
    void addSelected();
    void removeSelected();
    void moveSelected(bool up);
    void resetArrangement();

    ToolbarArrangement &m_arrangement;
    IconFor m_iconFor;
    QListWidget *m_available = nullptr;
    QListWidget *m_shown = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
};

} // namespace brindle::mainwin
