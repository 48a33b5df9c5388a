#include "placement.h"

#include "ui/formgeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brindle::mainwin {

qint16 RoundHalfEvenInt16(double value)
{
    if (std::isnan(value))
        return 0;
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0))
        whole += 1;
    constexpr double lo = std::numeric_limits<qint16>::min();
    constexpr double hi = std::numeric_limits<qint16>::max();
    if (whole < lo)
        return std::numeric_limits<qint16>::min();
    if (whole > hi)
        return std::numeric_limits<qint16>::max();
    return static_cast<qint16>(whole);
}

PixelRect16 OnTopPixelRect(const core::WindowGeometry &outer, double fx, double fy)
{
    return {RoundHalfEvenInt16(outer.left / fx), RoundHalfEvenInt16(outer.top / fy),
            RoundHalfEvenInt16(outer.width / fx), RoundHalfEvenInt16(outer.height / fy)};
}

QRect FramePixels(const core::WindowGeometry &outer, double fx, double fy)
{
    // The same rounding as the z-order call, so the two never disagree by a pixel.
    const PixelRect16 r = OnTopPixelRect(outer, fx, fy);
    return QRect(r.x, r.y, r.cx, r.cy);
}

core::WindowGeometry FrameTwips(const QRect &frame, double fx, double fy)
{
    core::WindowGeometry g;
    g.left = static_cast<float>(frame.x() * fx);
    g.top = static_cast<float>(frame.y() * fy);
    g.width = static_cast<float>(frame.width() * fx);
    g.height = static_cast<float>(frame.height() * fy);
    return g;
}

QRect ReachableFrame(const QRect &frame, const QList<QRect> &screens)
{
    // As much of the title bar as a hand needs to drag the frame back.
    constexpr int GripWidth = 32;
    constexpr int GripHeight = 8;
    const QRect top(frame.topLeft(), QSize(frame.width(), std::min(frame.height(), GripHeight)));
    const int gripWidth = std::min(frame.width(), GripWidth);
    const QRect *nearest = nullptr;
    qint64 nearestDistance = std::numeric_limits<qint64>::max();
    for (const QRect &screen : screens) {
        if (screen.isEmpty())
            continue;
        const QRect shown = screen.intersected(top);
        if (shown.height() == top.height() && shown.width() >= gripWidth)
            return frame;
        // How far the frame's centre is from the screen, squared.
        const QPoint centre = frame.center();
        const qint64 dx = centre.x() < screen.left()    ? screen.left() - centre.x()
                          : centre.x() > screen.right() ? centre.x() - screen.right()
                                                        : 0;
        const qint64 dy = centre.y() < screen.top()      ? screen.top() - centre.y()
                          : centre.y() > screen.bottom() ? centre.y() - screen.bottom()
                                                         : 0;
        if (dx * dx + dy * dy < nearestDistance) {
            nearestDistance = dx * dx + dy * dy;
            nearest = &screen;
        }
    }
    if (!nearest)
        return frame;
    const QRect &s = *nearest;
    // A frame larger than the screen keeps its top left corner on it.
    const int x = std::max(s.left(), std::min(frame.x(), s.right() + 1 - frame.width()));
    const int y = std::max(s.top(), std::min(frame.y(), s.bottom() + 1 - frame.height()));
    return QRect(QPoint(x, y), frame.size());
}

void FrameMemo::remember(const core::WindowGeometry &given, const QRect &framePixels)
{
    m_given = given;
    m_pixels = framePixels;
}

core::WindowGeometry FrameMemo::resolve(const QRect &currentFrame, double fx, double fy) const
{
    if (m_given && currentFrame == m_pixels)
        return *m_given;
    return FrameTwips(currentFrame, fx, fy);
}

std::optional<QRect> FrameMemo::framePixels() const
{
    if (!m_given)
        return std::nullopt;
    return m_pixels;
}

namespace {
template <typename T> void note(std::vector<T> &seen, const T &value)
{
    if (std::find(seen.begin(), seen.end(), value) == seen.end())
        seen.push_back(value);
}
template <typename T> bool known(const std::vector<T> &seen, const T &value)
{
    return std::find(seen.begin(), seen.end(), value) != seen.end();
}
} // namespace

void FrameWatch::requested(QSize clientSize, QPoint frameTopLeft)
{
    note(m_sizes, clientSize);
    note(m_places, frameTopLeft);
}

FrameWatch::Step FrameWatch::observe(const QRect &frame, QSize clientSize, const QRect &wanted)
{
    if (m_stopped)
        return Step::Stop;
    if (frame == wanted) {
        m_reached = true;
        note(m_places, frame.topLeft());
        note(m_sizes, clientSize);
        return Step::Keep;
    }
    if (m_reached && (!known(m_places, frame.topLeft()) || !known(m_sizes, clientSize))) {
        m_stopped = true;
        return Step::Stop;
    }
    note(m_places, frame.topLeft());
    note(m_sizes, clientSize);
    return Step::Correct;
}

namespace {
// How long, after the first show, the frame is checked against the wanted place: the
// window manager frames the window when it pleases, may answer our first map with the size
// it was mapped at after we corrected it, and Qt sees no event when only the frame changes.
constexpr int FrameCheckInterval = 50; // ms
constexpr int FrameChecks = 30;

} // namespace

FramePlacer::FramePlacer(QWidget &window) : m_window(window)
{
    m_timer.setInterval(FrameCheckInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        finish();
        if (--m_checks <= 0 || !m_pending) {
            m_checks = 0;
            m_pending = false;
            m_timer.stop();
        }
    });
}

void FramePlacer::place(const core::WindowGeometry &geometry)
{
    const ui::FormGeometry form(&m_window);
    QRect frame = boundedFrame(FramePixels(geometry, form.twipsPerPixelX(), form.twipsPerPixelY()));
    QList<QRect> screens;
    // The whole screens, panels included: a window manager keeps a frame clear of its
    // panels itself, and a place it chose beside one must not move at every start.
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->geometry();
    const QRect reachable = ReachableFrame(frame, screens);
    // Moved to be reached, the bar is where it is from now on, as if the user had put it
    // there.
    if (reachable != frame)
        m_memo.remember(FrameTwips(reachable, form.twipsPerPixelX(), form.twipsPerPixelY()), reachable);
    else
        m_memo.remember(geometry, frame);
    frame = reachable;
    setFramePixels(frame);
}

core::WindowGeometry FramePlacer::current() const
{
    const ui::FormGeometry form(&m_window);
    return m_memo.resolve(m_window.frameGeometry(), form.twipsPerPixelX(), form.twipsPerPixelY());
}

// A stored size far beyond every screen (a damaged or hand-edited file: 1e9 twips gives
// the 16-bit limit, 32767 pixels square) would make a window whose every paint fills
// gigabytes and takes seconds, so the bar would never answer. No bar needs to be larger
// than the whole desktop; the place is left alone, as stored.
QRect FramePlacer::boundedFrame(const QRect &frame) const
{
    const QScreen *s = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
    if (!s)
        return frame;
    return QRect(frame.topLeft(), frame.size().boundedTo(s->virtualGeometry().size()));
}

// move() places a top-level window's frame; resize() sizes its client area, so the
// frame's margins come off the outer size. Until the window manager has framed the
// window they are unknown, and the placement is finished once they are.
void FramePlacer::setFramePixels(const QRect &wanted)
{
    const QRect frame = boundedFrame(wanted);
    const QRect outer = m_window.frameGeometry();
    const QRect inner = m_window.geometry();
    const bool framed = m_window.isVisible() && outer != inner;
    const int marginW = framed ? outer.width() - inner.width() : 0;
    const int marginH = framed ? outer.height() - inner.height() : 0;
    if (!framed)
        m_pending = true;
    const QSize client(std::max(1, frame.width() - marginW), std::max(1, frame.height() - marginH));
    m_watch.requested(client, frame.topLeft());
    m_window.resize(client);
    m_window.move(frame.topLeft());
}

void FramePlacer::finish()
{
    if (!m_window.isVisible() || m_window.isMinimized() || m_window.isMaximized() || m_window.isFullScreen())
        return;
    if (m_window.frameGeometry() == m_window.geometry())
        return; // not framed: no window manager, or not yet
    // Forms opened later expect a frame like this one.
    ui::NoteFrame(ui::FrameMargins(m_window.frameGeometry(), m_window.geometry()));
    const auto wanted = m_memo.framePixels();
    if (!wanted)
        return;
    switch (m_watch.observe(m_window.frameGeometry(), m_window.geometry().size(), *wanted)) {
    case FrameWatch::Step::Correct:
        setFramePixels(*wanted);
        break;
    case FrameWatch::Step::Stop:
        m_pending = false; // the user placed it
        break;
    case FrameWatch::Step::Keep:
        break;
    }
}

void FramePlacer::windowEvent(const QEvent &event)
{
    if (!m_pending)
        return;
    switch (event.type()) {
    case QEvent::Show:
        if (m_checks == 0) {
            m_checks = FrameChecks;
            m_timer.start();
        }
        finish();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        finish();
        break;
    default:
        break;
    }
}

} // namespace brindle::mainwin
