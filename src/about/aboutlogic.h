#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>

namespace brindle::about {

// The About box's designed size, in twips.
inline constexpr double AboutWidthTwips = 6135;
inline constexpr double AboutHeightTwips = 3705;

// Where the About box's top left corner goes, in twips: centred across the screen, with
// one third of the free height above it.
QPointF AboutPosition(QSizeF screenTwips, QSizeF dialogTwips = QSizeF(AboutWidthTwips, AboutHeightTwips));

using ByeCaptions = std::array<QString, 4>;

// One tick of the button captions: every caption moves one button to the left and the
// leftmost wraps round to the right end.
ByeCaptions RotateCaptions(const ByeCaptions &captions);

} // namespace brindle::about
