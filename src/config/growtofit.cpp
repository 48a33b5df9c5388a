#include "growtofit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QList>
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

// A control grown taller may now cover the top of one below it: that one moves down as far,
// which may move the ones under it in turn, into the room the rows leave between them; the
// panel grows to hold them. Which is above which is as drawn, before anything grew: of
// controls side by side, one a little higher than the other, neither is above.
struct Drawn {
    QWidget *widget;
    QRect designed;
};

void clearOverlaps(QWidget *panel, QList<Drawn> children)
{
    std::stable_sort(children.begin(), children.end(),
                     [](const Drawn &a, const Drawn &b) { return a.designed.y() < b.designed.y(); });
    for (qsizetype i = 0; i < children.size(); ++i) {
        QWidget *lower = children[i].widget;
        int shift = 0;
        for (qsizetype j = 0; j < i; ++j) {
            const QRect upper = children[j].widget->geometry();
            if (children[j].designed.center().y() < children[i].designed.y() &&
                upper.intersects(lower->geometry()))
                shift = std::max(shift, upper.bottom() + 1 - lower->y());
        }
        if (shift > 0)
            lower->move(lower->x(), lower->y() + shift);
    }
    int bottom = panel->height() - 1;
    for (const Drawn &child : children)
        bottom = std::max(bottom, child.widget->geometry().bottom());
    if (bottom >= panel->height())
        panel->resize(panel->width(), bottom + 1);
}

} // namespace

void GrowToFit(QWidget *panel)
{
    const QRect bounds = controlArea(panel);
    QList<Drawn> drawn;
    for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && !child->isHidden())
            drawn.append({child, child->geometry()});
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
            // At the panel's edge, what is still missing comes from the other side.
            if (const int short_ = wanted.width() - r.width(); short_ > 0)
                r.setLeft(std::max(bounds.left(), r.left() - short_));
        }
        if (wanted.height() > r.height()) {
            const int extra = wanted.height() - r.height();
            r.moveTop(std::max(bounds.top(), r.top() - extra / 2));
            r.setHeight(wanted.height());
        }
        child->setGeometry(r);
    }
    clearOverlaps(panel, drawn);
}

} // namespace brindle::config
