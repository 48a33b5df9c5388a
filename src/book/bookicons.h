#pragma once

#include <QIcon>
#include <QString>

namespace brindle::book {

// The ten book icons (`BigICOS`): the large-icon pictures of the address book and the
// pictures of the entry dialog's chooser, in the same order.
namespace BookIcons {
inline constexpr int Count = 10;

// Picture `number` (1 to 10); any other number gives picture 1.
QIcon icon(int number);

// The chooser's caption of picture `number` (1 to 10).
QString caption(int number);
} // namespace BookIcons

} // namespace brindle::book
