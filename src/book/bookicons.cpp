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

QSize IconGrid(const QListView &view, int width)
{
    // What the item's painter keeps around a text, and between the picture and the text.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const QFontMetrics metrics = view.fontMetrics();
    int textHeight = metrics.height();
    if (const QAbstractItemModel *model = view.model()) {
        for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
            const QString name =
                model->index(row, view.modelColumn(), view.rootIndex()).data(Qt::DisplayRole).toString();
            const QRect wrapped =
                metrics.boundingRect(QRect(0, 0, width - 2 * margin, 1 << 16),
                                     Qt::AlignHCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere, name);
            textHeight = std::max(textHeight, wrapped.height());
        }
    }
    return QSize(width, view.iconSize().height() + textHeight + 4 * margin);
}

} // namespace brindle::book
