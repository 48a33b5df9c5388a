#pragma once

#include "macrolisteditor.h"

#include <QWidget>

#include <array>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace brindle::core {
class MacroTable;
class Prompts;
} // namespace brindle::core

namespace brindle::ui {
class FormGeometry;
}

namespace brindle::config {

// The "Macro Buttons" page: the macro list on the left, the selected macro's caption
// and text on the right, and the buttons that add, remove, move and tie a file to a
// macro. Every edit goes into the macro table at once.
class MacroPage final : public QWidget {
    Q_OBJECT
public:
    // Every page of the dialog is a panel of this size, in twips.
    static constexpr int PanelWidthTwips = 5295;
    static constexpr int PanelHeightTwips = 4095;

    // `number` macros are in use; see MacroListEditor for fewer than one.
    MacroPage(core::MacroTable &table, int number, core::Prompts &prompts, const ui::FormGeometry &form,
              QWidget *parent = nullptr);

    // Lines in the list: what OK turns into Number.
    int lineCount() const { return m_editor.count(); }
    int selectedLine() const { return m_editor.selected(); }

    // Selects `line` and shows its macro.
    void selectLine(int line);
    // Fills the two boxes from the selected line and puts the focus in the caption box.
    void ShowSelectedMacro();

    void AddMacro();
    void RemoveMacro();
    void MoveSelectedMacro(int step);
    void AssignFile();

private:
    void onCurrentRowChanged(int row);
    void keepOneSelected();
    void onTextChanged(int k, const QString &text);
    void onBreaksChosen(int index);
    void updateButtons();

    MacroListEditor m_editor;
    core::Prompts &m_prompts;
    QListWidget *m_list = nullptr;
    std::array<QLineEdit *, 2> m_text{};
    QComboBox *m_breaks = nullptr;
    QPushButton *m_add = nullptr;
};

} // namespace brindle::config
