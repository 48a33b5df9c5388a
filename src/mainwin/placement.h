#pragma once

#include "core/settingsio.h"

#include <QRect>
#include <QtGlobal>

#include <optional>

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

} // namespace brindle::mainwin
