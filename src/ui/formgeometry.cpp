/*
 * Converts design lengths in twips to pixels through one ratio per axis, both fixed when a
 * FormGeometry is built, so it does not follow a widget that later moves to another screen. Outer
 * sizes lose the frame's margins to become client sizes. Those margins can come from
 * ExpectedFrame, which depends on earlier NoteFrame calls when the owner shows no frame.
 */
#include "formgeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtMath>

#include <algorithm>

namespace brindle::ui {

namespace {

// Shared by all forms; null until the first NoteFrame, which sizes a form as if it were frameless.
QMargins g_lastFrame;

const QScreen *ScreenOf(const QWidget *widget)
{
    const QScreen *screen = widget ? widget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

double TwipsPerPixel(double logicalDpi)
{
    return logicalDpi > 0 ? 1440.0 / logicalDpi : 15.0;
}

QMargins FrameMargins(const QRect &frame, const QRect &client)
{
    if (frame.isEmpty() || client.isEmpty() || !frame.contains(client))
        return {};
    // QRect's right() is the last pixel inside, in both rectangles, so no correction is needed: a
    // frame over 0 to 109 and a client over 5 to 104 give 5 on each side.
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

QMargins ExpectedFrame(const QWidget *owner)
{
    const QWidget *window = owner ? owner->window() : nullptr;
    if (window && window->isVisible()) {
        const QMargins own = FrameMargins(window->frameGeometry(), window->geometry());
        if (!own.isNull())
            return own;
    }
    return g_lastFrame;
}

void NoteFrame(const QMargins &frame)
{
    // Null margins, as from a window not framed yet, must not erase a useful value.
    if (!frame.isNull())
        g_lastFrame = frame;
}

FormGeometry::FormGeometry(const QWidget *widget) : m_screen(ScreenOf(widget))
{
    m_x = TwipsPerPixel(m_screen ? m_screen->logicalDotsPerInchX() : 0.0);
    m_y = TwipsPerPixel(m_screen ? m_screen->logicalDotsPerInchY() : 0.0);
}

FormGeometry::FormGeometry(double twipsPerPixelX, double twipsPerPixelY)
    : m_x(twipsPerPixelX > 0 ? twipsPerPixelX : 15.0), m_y(twipsPerPixelY > 0 ? twipsPerPixelY : 15.0)
{
}

int FormGeometry::pixelsX(double twips) const
{
    return qRound(twips / m_x);
}

int FormGeometry::pixelsY(double twips) const
{
    return qRound(twips / m_y);
}

QRect FormGeometry::rect(double left, double top, double width, double height) const
{
    // Place and size round separately: at 15 twips per pixel, left 8 and width 8 give 1 + 1 = 2,
    // though 16 twips alone round to 1.
    return QRect(pixelsX(left), pixelsY(top), pixelsX(width), pixelsY(height));
}

void FormGeometry::place(QWidget *widget, double left, double top, double width, double height) const
{
    widget->setGeometry(rect(left, top, width, height));
}

QSize FormGeometry::clientSizeForOuter(double width, double height, const QMargins &frame) const
{
    const int w = pixelsX(width) - frame.left() - frame.right();
    const int h = pixelsY(height) - frame.top() - frame.bottom();
    return QSize(std::max(1, w), std::max(1, h));
}

QSize FormGeometry::holdingControls(const QWidget &form, QSize client, double spareTwips) const
{
    QRect controls;
    // A child of a form not yet shown is not visible, but it is not hidden either, so it counts.
    for (const QWidget *child : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && !child->isHidden())
            controls |= child->geometry();
    if (controls.isEmpty())
        return client;
    // A control at 10, 80 wide, has right() 89; with 120 spare twips at 15 the width is 89 + 1 + 8
    // = 98.
    return client.expandedTo(
        QSize(controls.right() + 1 + pixelsX(spareTwips), controls.bottom() + 1 + pixelsY(spareTwips)));
}

QRect FormGeometry::screenRect() const
{
    return m_screen ? m_screen->geometry() : QRect();
}

QSizeF FormGeometry::screenTwips() const
{
    const QRect screen = screenRect();
    return QSizeF(twipsX(screen.width()), twipsY(screen.height()));
}

QPoint FormGeometry::screenPoint(double left, double top) const
{
    return screenRect().topLeft() + QPoint(pixelsX(left), pixelsY(top));
}

} // namespace brindle::ui
