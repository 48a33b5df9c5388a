/*
 * Gives access to macros by 1-based position, so position 1 is array element 0 and position 100 is
 * element 99.
 */
#include "macrotable.h"

#include <QtGlobal>

namespace brindle::core {

Macro &MacroTable::at(int position)
{
    Q_ASSERT(isValidPosition(position));
    // Where assertions are compiled out, the array's own at() still throws for a bad index;
    // position 0 wraps to a huge one.
    return m_macros.at(static_cast<std::size_t>(position - 1));
}

const Macro &MacroTable::at(int position) const
{
    Q_ASSERT(isValidPosition(position));
    return m_macros.at(static_cast<std::size_t>(position - 1));
}

} // namespace brindle::core
