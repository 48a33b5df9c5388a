#include "growtofit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <algorithm>

namespace brindle::config {

namespace {

// Below a frame's caption and inside its border, where the style leaves room for controls.
QRect controlArea(const QWidget *panel)
{
    const auto *box = qobject_cast<const QGroupBox *>(panel);
    if (!box)
        return panel->rect();
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.textAlignment = Qt::Alignment(box->alignment());
    option.subControls = QStyle::SC_GroupBoxFrame;
    if (!box->title().isEmpty())
        option.subControls |= QStyle::SC_GroupBoxLabel;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box);
}

} // namespace

void GrowToFit(QWidget *panel)
{
    const QRect bounds = controlArea(panel);
    for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        QRect r = child->geometry();
        QSize wanted = child->sizeHint();
        auto *label = qobject_cast<QLabel *>(child);
        if (auto *button = qobject_cast<QPushButton *>(child)) {
            // The style's minimum width for push buttons would swallow small ones like "..."
            // whole; only the caption itself has to fit.
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            wanted.setWidth(button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin + 4);
        } else if (label && label->wordWrap()) {
            wanted = QSize(r.width(), label->heightForWidth(r.width()));
        } else if (!label && !qobject_cast<QAbstractButton *>(child) && !qobject_cast<QComboBox *>(child)) {
            // Text boxes, lists and images keep their drawn size.
            continue;
        }
        if (wanted.width() > r.width()) {
            const int extra = wanted.width() - r.width();
            if (label && (label->alignment() & Qt::AlignRight))
                r.setLeft(std::max(bounds.left(), r.left() - extra));
            else
                r.setRight(std::min(bounds.right(), r.right() + extra));
        }
        if (wanted.height() > r.height()) {
            const int extra = wanted.height() - r.height();
            r.moveTop(std::max(bounds.top(), r.top() - extra / 2));
            r.setHeight(wanted.height());
        }
        child->setGeometry(r);
    }
}

} // namespace brindle::config
