#include "captiononborder.h"

#include <QGroupBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionComplex>

namespace brindle::ui {

namespace {

class CaptionOnBorderStyle final : public QProxyStyle {
public:
    explicit CaptionOnBorderStyle(int indent) : m_indent(indent) {}

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        QRect r = QProxyStyle::subControlRect(control, option, part, widget);
        if (control != CC_GroupBox || !option)
            return r;
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (!box || box->text.isEmpty())
            return r;
        if (part == SC_GroupBoxLabel) {
            r.translate(m_indent, 0);
        } else if (part == SC_GroupBoxFrame) {
            const QRect caption = QProxyStyle::subControlRect(control, option, SC_GroupBoxLabel, widget);
            r.setTop(caption.center().y());
        }
        return r;
    }

    // The border itself, from the corner rect it is given: some styles draw theirs below
    // a caption's height whatever rect they get.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_FrameGroupBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(option->palette.window().color().darker(140), 1));
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter->setPen(QPen(option->palette.base().color(), 1));
        painter->drawLine(QPointF(option->rect.left() + 1.5, option->rect.top() + 1.5),
                          QPointF(option->rect.right() - 1.5, option->rect.top() + 1.5));
        painter->restore();
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (control != CC_GroupBox || !box || box->text.isEmpty()) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The border first, broken where the caption stands, then the caption.
        const QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
        QStyleOptionGroupBox border = *box;
        border.subControls &= ~SC_GroupBoxLabel;
        painter->save();
        QRegion around(option->rect);
        around -= caption.adjusted(-2, 0, 2, 0);
        painter->setClipRegion(around);
        QProxyStyle::drawComplexControl(control, &border, painter, widget);
        painter->restore();
        QStyleOptionGroupBox label = *box;
        label.subControls = box->subControls & SC_GroupBoxLabel;
        QProxyStyle::drawComplexControl(control, &label, painter, widget);
    }

private:
    int m_indent;
};

} // namespace

void PutCaptionOnBorder(QGroupBox *frame, int indent)
{
    auto *style = new CaptionOnBorderStyle(indent);
    style->setParent(frame);
    frame->setStyle(style);
}

} // namespace brindle::ui
