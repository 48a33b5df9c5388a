#include "macrolisteditor.h"

#include <algorithm>
#include <utility>

namespace brindle::config {

MacroListEditor::MacroListEditor(core::MacroTable &table, int count)
    : m_table(table), m_count(std::min(count, core::MacroTable::Capacity))
{
    if (m_count < 1) {
        m_table.at(1) = core::Macro{};
        m_count = 1;
    }
}

bool MacroListEditor::select(int line)
{
    if (line < 0 || line >= m_count)
        return false;
    m_selected = line;
    return true;
}

bool MacroListEditor::add()
{
    if (!canAdd())
        return false;
    ++m_count;
    m_table.at(m_count) = core::Macro{newCaption(), QString()};
    m_selected = m_count - 1;
    return true;
}

bool MacroListEditor::remove()
{
    if (!canRemove())
        return false;
    const int c = m_count;
    const int r = m_selected;
    for (int i = r + 1; i <= c - 1; ++i)
        m_table.at(i) = m_table.at(i + 1);
    --m_count;
    m_selected = std::min(r, m_count - 1);
    return true;
}

bool MacroListEditor::move(int step)
{
    const int a = m_selected;
    const int b = a + step;
    if (b < 0 || b > m_count - 1)
        return false;
    std::swap(m_table.at(a + 1), m_table.at(b + 1));
    m_selected = b;
    return true;
}

void MacroListEditor::setSelectedCaption(const QString &caption)
{
    m_table.at(selectedPosition()).caption = caption;
}

void MacroListEditor::setSelectedText(const QString &text)
{
    m_table.at(selectedPosition()).text = text;
}

void MacroListEditor::setSelectedBreaks(core::LineBreaks breaks)
{
    m_table.at(selectedPosition()).breaks = breaks;
}

} // namespace brindle::config
