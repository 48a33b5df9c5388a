/*
 * Supplies the book's pictures and captions by number and works out how large a grid cell must be
 * for wrapped names to fit under their pictures. NamesHeight measures the names, IconGrid turns
 * that height into a cell size, and once a view has it as its grid, GridCellDelegate gives the
 * items the same size. Both measurements take their margin from TextMargin, so they agree on the
 * room around a text.
 */
#include "bookicons.h"

#include <QAbstractItemModel>
#include <QListView>
#include <QStyle>

#include <algorithm>
#include <array>

namespace brindle::book::BookIcons {

QIcon icon(int number)
{
    if (number < 1 || number > Count)
        number = 1;
    static std::array<QIcon, Count> cache;
    // Filled on first use and shared by later calls. Numbers count from 1 and slots from 0, so
    // icon(3) uses slot 2, and icon(0), turned into 1 above, uses slot 0.
    QIcon &cached = cache[number - 1];
    if (cached.isNull())
        cached = QIcon(QStringLiteral(":/book/icon%1.svg").arg(number));
    return cached;
}

QString caption(int number)
{
    static const char *const captions[Count] = {"PowWow",    "USA",     "Germany", "Japan",    "Italy",
                                                "Australia", "England", "Beavis",  "Butthead", "Peace"};
    if (number < 1 || number > Count)
        return QString();
    return QString::fromLatin1(captions[number - 1]);
}

} // namespace brindle::book::BookIcons

namespace brindle::book {

namespace {

// What the item's painter keeps around a text, and between the picture and the text.
int TextMargin(const QListView &view)
{
    return view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
}

} // namespace

int NamesHeight(const QListView &view, int width, int first, int last)
{
    const QFontMetrics metrics = view.fontMetrics();
    const int room = width - 2 * TextMargin(view);
    int height = metrics.height();
    const QAbstractItemModel *model = view.model();
    if (!model)
        return height;
    // Asked for rows 0 to 9 of a model with 3 rows, the loop runs over 0 to 2; an empty model
    // gives -1 here and the height of one line stands.
    last = std::min(last, model->rowCount(view.rootIndex()) - 1);
    for (int row = std::max(0, first); row <= last; ++row) {
        const QString name =
            model->index(row, view.modelColumn(), view.rootIndex()).data(Qt::DisplayRole).toString();
        // The rectangle is 65536 pixels high, so the width alone decides the wrapping.
        // TextWrapAnywhere also breaks a long name that has no blank.
        const QRect wrapped = metrics.boundingRect(
            QRect(0, 0, room, 1 << 16), Qt::AlignHCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere, name);
        height = std::max(height, wrapped.height());
    }
    return height;
}

QSize IconGrid(const QListView &view, int width, int namesHeight)
{
    return QSize(width, view.iconSize().height() + namesHeight + 4 * TextMargin(view));
}

QSize GridCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *view = qobject_cast<const QListView *>(option.widget);
    if (view && view->viewMode() == QListView::IconMode && view->gridSize().isValid())
        return view->gridSize();
    return QStyledItemDelegate::sizeHint(option, index);
}

} // namespace brindle::book
