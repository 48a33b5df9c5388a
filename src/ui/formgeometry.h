#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>

class QScreen;
class QWidget;

namespace brindle::ui {

// Twips per pixel at a logical resolution: 1440 twips make an inch. 15 when the
// resolution is unknown, as at 96 dots per inch.
double TwipsPerPixel(double logicalDpi);

// The edges a window manager's frame adds around a window's client area; none when the
// two do not make a frame and its inside.
QMargins FrameMargins(const QRect &frame, const QRect &client);

// Forms are designed by their outer size, and a form's own frame is unknown until the
// window manager has framed it. It is expected to be like its owner's when the owner shows
// one, else like the last frame a window of ours was seen with.
QMargins ExpectedFrame(const QWidget *owner);
void NoteFrame(const QMargins &frame);

// The one place where a form's twips become pixels: for the screen a widget is on (the
// primary screen before it has one), from that screen's logical resolution across and down.
class FormGeometry final {
public:
    explicit FormGeometry(const QWidget *widget);
    FormGeometry(double twipsPerPixelX, double twipsPerPixelY);

    double twipsPerPixelX() const { return m_x; }
    double twipsPerPixelY() const { return m_y; }

    // Lengths and places, to the nearest pixel.
    int pixelsX(double twips) const;
    int pixelsY(double twips) const;
    QRect rect(double left, double top, double width, double height) const;
    void place(QWidget *widget, double left, double top, double width, double height) const;

    double twipsX(double pixels) const { return pixels * m_x; }
    double twipsY(double pixels) const { return pixels * m_y; }

    // The client size of a form designed `width` by `height` twips across its frame.
    QSize clientSizeForOuter(double width, double height, const QMargins &frame) const;
    // At least `client`, and large enough to hold every control placed on `form` with
    // `spareTwips` beside and below the farthest one, as the design keeps at its left and top.
    QSize holdingControls(const QWidget &form, QSize client, double spareTwips) const;

    // The screen the geometry is for, whole, and its size in twips; empty without one.
    QRect screenRect() const;
    QSizeF screenTwips() const;
    // The point on that screen `left` and `top` twips from its corner.
    QPoint screenPoint(double left, double top) const;

private:
    const QScreen *m_screen = nullptr;
    double m_x;
    double m_y;
};

} // namespace brindle::ui
