#include "placement.h"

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

} // namespace brindle::mainwin
