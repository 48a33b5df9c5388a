#pragma once

#include "core/macrotable.h"

#include <QString>

namespace brindle::config {

// The macro page's model: the lines of the list mirror positions 1 to count() of the
// macro table, and exactly one line is selected at all times. Every change lands in the
// table at once; the dialog's OK decides whether count() becomes Number.
class MacroListEditor final {
public:
    // `count` lines are in use. Fewer than one makes one empty macro at position 1, so a
    // line can always be selected; more than the table holds is cut to its capacity.
    MacroListEditor(core::MacroTable &table, int count);

    int count() const { return m_count; }
    // The selected line, counted from 0; the macro at position selected() + 1.
    int selected() const { return m_selected; }
    int selectedPosition() const { return m_selected + 1; }
    const core::Macro &macroAt(int line) const { return m_table.at(line + 1); }

    // Selects `line`; false (and no change) when there is no such line.
    bool select(int line);

    bool canAdd() const { return m_count < core::MacroTable::Capacity; }
    // Appends a "(New)" macro with an empty text and selects it; false when the table is full.
    bool add();

    bool canRemove() const { return m_count >= 2; }
    // Removes the selected line; the macros behind it move up one position and the
    // position that was last keeps its old macro. The selection stays on its line, or
    // falls back on the new last line. False when only one line is left.
    bool remove();

    // Swaps the selected macro with the one `step` lines away and selects it at its new
    // place. False, with nothing changed, when that would go past either end.
    bool move(int step);

    void setSelectedCaption(const QString &caption);
    void setSelectedText(const QString &text);
    void setSelectedBreaks(core::LineBreaks breaks);

    static QString newCaption() { return QStringLiteral("(New)"); }

private:
    core::MacroTable &m_table;
    int m_count = 0;
    int m_selected = 0;
};

} // namespace brindle::config
