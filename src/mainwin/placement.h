#pragma once

#include "core/settingsio.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <QtGlobal>

#include <optional>
#include <vector>

class QWidget;

namespace brindle::mainwin {

// Nearest whole number, a value exactly halfway going to the even neighbour, held in
// 16 bits (values beyond the range stop at its ends).
qint16 RoundHalfEvenInt16(double value);

// The window rectangle handed to the window system when the z-order band changes.
struct PixelRect16 final {
    qint16 x = 0;
    qint16 y = 0;
    qint16 cx = 0;
    qint16 cy = 0;
    friend bool operator==(const PixelRect16 &, const PixelRect16 &) = default;
};

// `fx`, `fy`: twips per pixel across and down.
PixelRect16 OnTopPixelRect(const core::WindowGeometry &outer, double fx, double fy);

// The outer frame in pixels for a geometry in twips, and back.
QRect FramePixels(const core::WindowGeometry &outer, double fx, double fy);
core::WindowGeometry FrameTwips(const QRect &frame, double fx, double fy);

// A frame that shows no grip of its top edge (a strip of title bar a hand can take) on a screen
// cannot be taken and moved back by the user: such a place (a hand-edited file, a screen since
// removed) is brought to the nearest one wholly on the screen nearest to it, whichever
// side it is off on. A frame the user can reach is left where it is.
QRect ReachableFrame(const QRect &frame, const QList<QRect> &screens);

// Pixels cannot hold every twip value, so a geometry that went to the window and came
// back unchanged must be handed back as it was given, not as its pixels convert.
class FrameMemo final {
public:
    void remember(const core::WindowGeometry &given, const QRect &framePixels);
    // The geometry that `currentFrame` stands for.
    core::WindowGeometry resolve(const QRect &currentFrame, double fx, double fy) const;
    std::optional<QRect> framePixels() const;

private:
    std::optional<core::WindowGeometry> m_given;
    QRect m_pixels;
};

// While the window manager frames a new window it may place or size it on its own (the
// client where the frame should be, or the size the window was mapped at), and the frame
// is corrected back to the wanted place. The user may move or resize the window in that
// time too; that must win. The manager only ever answers with places and sizes the
// window has had or was asked for, while a drag or a resize by hand brings new ones
// once the window stood where it should.
class FrameWatch final {
public:
    enum class Step {
        Keep,    // the frame is where it should be, or nothing is known yet
        Correct, // put the frame back at the wanted place
        Stop,    // the user placed the window: leave it alone from now on
    };

    // The program asked for this client size and this frame position.
    void requested(QSize clientSize, QPoint frameTopLeft);
    // The window has this frame and client size now; `wanted` is the frame asked for.
    Step observe(const QRect &frame, QSize clientSize, const QRect &wanted);
    bool stopped() const { return m_stopped; }

private:
    std::vector<QPoint> m_places;
    std::vector<QSize> m_sizes; // client sizes
    bool m_reached = false;
    bool m_stopped = false;
};

// Puts a top-level window's outer frame where a geometry in twips says, and keeps it
// there while the window manager settles the frame after the first show.
class FramePlacer final : public QObject {
public:
    explicit FramePlacer(QWidget &window);

    void place(const core::WindowGeometry &geometry);
    // The geometry the frame stands for now.
    core::WindowGeometry current() const;
    void setFramePixels(const QRect &wanted);
    // The frame's margins were not known when it was placed: it is still settling.
    bool pending() const { return m_pending; }
    // The window has handled an event: a show, move or resize may need a correction.
    void windowEvent(const QEvent &event);

private:
    QRect boundedFrame(const QRect &frame) const;
    void finish();

    QWidget &m_window;
    FrameMemo m_memo;
    FrameWatch m_watch;
    QTimer m_timer;
    bool m_pending = false;
    int m_checks = 0; // checks left while the window manager settles the frame
};

} // namespace brindle::mainwin
