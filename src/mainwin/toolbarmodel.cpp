/*
 * Holds the fixed tables of toolbar entries and pictures, and the editable sequence built from
 * them. The arrangement starts as the standard one through reset(), and its editing methods refuse
 * bad rows or entries by returning false with the sequence unchanged. Entries are stored by table
 * index, so text and picture are looked up in the tables when needed.
 */
#include "toolbarmodel.h"

#include <algorithm>

namespace brindle::mainwin {

const std::array<ToolbarEntry, 9> &ToolbarEntries()
{
    // Built on first use and kept until the program ends, so pointers from FindToolbarEntry() stay
    // valid.
    static const std::array<ToolbarEntry, 9> entries{{
        {1, ToolbarStyle::Check, "Always on Top", "Always on Top", 2},
        {2, ToolbarStyle::Separator, "", "", 0},
        {3, ToolbarStyle::Normal, "Address Book", "Address Book", 5},
        {4, ToolbarStyle::Normal, "Configure", "Configure BrindleDeck", 8},
        {5, ToolbarStyle::Separator, "", "", 0},
        {6, ToolbarStyle::Normal, "Quick Bio", "Quick Bio", 9},
        {7, ToolbarStyle::Normal, "Paste", "Paste Clipboard Text into PowWow", 3},
        {8, ToolbarStyle::Separator, "", "", 0},
        {9, ToolbarStyle::Normal, "Spread the Word", "Spread the Word!!", 1},
    }};
    return entries;
}

const std::array<ImageEntry, 9> &ImageList()
{
    // The order matters, since entries name pictures by position from 1: image 2 of "Always on
    // Top" is always.svg.
    static const std::array<ImageEntry, 9> images{{
        {"Spread", ":/toolbar/spread.svg"},
        {"Always", ":/toolbar/always.svg"},
        {"Paste", ":/toolbar/paste.svg"},
        {"File", ":/toolbar/file.svg"},
        {"Address", ":/toolbar/address.svg"},
        {"Bio", ":/toolbar/bio.svg"},
        {"Configure", ":/toolbar/configure.svg"},
        {"", ":/toolbar/form.svg"},
        {"", ":/toolbar/glasses.svg"},
    }};
    return images;
}

// Also finds the table's own separators (2, 5 and 8), so a caller that wants a button must check
// the style.
const ToolbarEntry *FindToolbarEntry(int index)
{
    for (const auto &e : ToolbarEntries())
        if (e.index == index)
            return &e;
    return nullptr;
}

QString PunchedButtonMessage(int index)
{
    return QStringLiteral("You have punched button number %1, good job.").arg(index);
}

std::vector<int> ToolbarArrangement::available() const
{
    std::vector<int> result;
    for (const auto &e : ToolbarEntries()) {
        if (e.style == ToolbarStyle::Separator)
            continue;
        if (std::find(m_shown.begin(), m_shown.end(), e.index) == m_shown.end())
            result.push_back(e.index);
    }
    // Offered whatever is shown, so the result is never empty: after reset() it is just {0}, and
    // with Address Book removed {3, 0}.
    result.push_back(Separator);
    return result;
}

bool ToolbarArrangement::add(int entry, int row)
{
    if (entry != Separator) {
        const ToolbarEntry *e = FindToolbarEntry(entry);
        // Separators enter the sequence only as 0, never under their table index.
        if (!e || e->style == ToolbarStyle::Separator)
            return false;
        if (std::find(m_shown.begin(), m_shown.end(), entry) != m_shown.end())
            return false;
    }
    // A row equal to the size appends. With nine entries, 20 becomes 9 and -1 becomes 0; an
    // iterator outside the sequence would be undefined behaviour.
    row = std::clamp(row, 0, static_cast<int>(m_shown.size()));
    m_shown.insert(m_shown.begin() + row, entry);
    return true;
}

bool ToolbarArrangement::remove(int row)
{
    if (row < 0 || row >= static_cast<int>(m_shown.size()))
        return false;
    m_shown.erase(m_shown.begin() + row);
    return true;
}

bool ToolbarArrangement::moveUp(int row)
{
    if (row < 1 || row >= static_cast<int>(m_shown.size()))
        return false;
    std::swap(m_shown[row - 1], m_shown[row]);
    return true;
}

bool ToolbarArrangement::moveDown(int row)
{
    // The row below must exist too, which also refuses an empty sequence.
    if (row < 0 || row + 1 >= static_cast<int>(m_shown.size()))
        return false;
    std::swap(m_shown[row], m_shown[row + 1]);
    return true;
}

void ToolbarArrangement::reset()
{
    m_shown.clear();
    // Gives {1, 0, 3, 4, 0, 6, 7, 0, 9}: the table's separators all become 0.
    for (const auto &e : ToolbarEntries())
        m_shown.push_back(e.style == ToolbarStyle::Separator ? Separator : e.index);
}

} // namespace brindle::mainwin
