#pragma once

#include <QIcon>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

class QListView;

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

// The height of the tallest of the names in rows `first` to `last` of a large-icon list,
// wrapped at `width`; at least one line.
int NamesHeight(const QListView &view, int width, int first, int last);

// The grid of a large-icon list whose names wrap at `width`: tall enough for the picture
// and names `namesHeight` high.
QSize IconGrid(const QListView &view, int width, int namesHeight);

// Draws each item of a large-icon list across its whole grid cell. Left to itself, an item
// is as wide as its name's longest word, so a name wraps narrower than the grid that was
// made tall enough for it, and its last lines fall outside the item.
class GridCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace brindle::book
