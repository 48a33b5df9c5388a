#pragma once

#include <vector>

namespace brindle::mainwin {

// A rectangle in twips, relative to the main window's client area.
struct RectTwips final {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const RectTwips &, const RectTwips &) = default;
};

inline constexpr int TileTopToBottom = 1;
inline constexpr int TileSideToSide = 2;

// The direction a tile mode resolves to for a window of the given outer size:
// 0 picks by the window's shape, anything but 2 means top to bottom.
int EffectiveTileMode(int tileMode, double outerWidth, double outerHeight);

// Where each of `count` macro buttons goes (index 0 first). The buttons share the
// client area below the toolbar; nothing is rounded here, and no size is negative.
std::vector<RectTwips> TileMacroButtons(int tileMode, double outerWidth, double outerHeight,
                                        double clientWidth, double clientHeight, double toolbarHeight,
                                        int count);

// A shown toolbar takes so much of a low window that the window grows by the
// toolbar's height instead of squeezing the buttons.
inline bool ToolbarNeedsGrowth(double clientHeight, double toolbarHeight)
{
    return clientHeight <= 2 * toolbarHeight;
}

} // namespace brindle::mainwin
