/*
 * Turns a left press followed by a left release into clicked().
 */
#include "clickableimage.h"

#include <QMouseEvent>

namespace brindle::ui {

void ClickableImage::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickableImage::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the picture before releasing cancels the click.
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit clicked();
}

} // namespace brindle::ui
