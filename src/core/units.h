#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QtMath>

#include <algorithm>

namespace brindle::core {

// The one place where twips meet pixels: 1440 twips make an inch.
inline double TwipsPerPixel(double logicalDpi)
{
    return logicalDpi > 0 ? 1440.0 / logicalDpi : 15.0;
}

// The edges a window manager's frame adds around a window's client area.
inline QMargins FrameMargins(const QRect &frame, const QRect &client)
{
    if (frame.isEmpty() || client.isEmpty() || !frame.contains(client))
        return {};
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// Window sizes are the outer frame's, as the forms give them; Qt sizes the client area,
// which is what the frame leaves of it.
inline QSize ClientSizeForOuter(double widthTwips, double heightTwips, double twipsPerPixel,
                                const QMargins &frame)
{
    const int width = qRound(widthTwips / twipsPerPixel) - frame.left() - frame.right();
    const int height = qRound(heightTwips / twipsPerPixel) - frame.top() - frame.bottom();
    return QSize(std::max(1, width), std::max(1, height));
}

} // namespace brindle::core
