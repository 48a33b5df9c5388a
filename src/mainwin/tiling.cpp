/*
 * Divides the client area below the toolbar into equal rows or columns, one for each macro button.
 * The direction comes from the outer window size, the rectangles from the client size.
 */
#include "tiling.h"

#include <algorithm>

namespace brindle::mainwin {

int EffectiveTileMode(int tileMode, double outerWidth, double outerHeight)
{
    int mode = tileMode;
    if (mode == 0) {
        // Automatic mode needs a clear shape: 100 by 160 is tall, since 160 > 150, and 160 by 100
        // is wide. At 120 by 100 neither test holds, the mode stays 0 and the return below makes
        // it top to bottom.
        if (outerHeight > 1.5 * outerWidth)
            mode = TileTopToBottom;
        if (outerWidth > 1.5 * outerHeight)
            mode = TileSideToSide;
    }
    return mode == TileSideToSide ? TileSideToSide : TileTopToBottom;
}

std::vector<RectTwips> TileMacroButtons(int tileMode, double outerWidth, double outerHeight,
                                        double clientWidth, double clientHeight, double toolbarHeight,
                                        int count)
{
    std::vector<RectTwips> rects;
    if (count < 1)
        return rects;
    const int mode = EffectiveTileMode(tileMode, outerWidth, outerHeight);
    const double t = toolbarHeight;
    // A client height of 1000 with a toolbar of 200 and 4 buttons gives rows of 200, the last from
    // 800 to 1000. A toolbar taller than the client area gives height 0.
    const double rowHeight = std::max(0.0, (clientHeight - t) / count);
    const double columnWidth = clientWidth / count;
    const double columnHeight = std::max(0.0, clientHeight - t);

    rects.reserve(count);
    for (int k = 0; k < count; ++k) {
        if (mode == TileTopToBottom)
            rects.push_back({0, t + k * rowHeight, clientWidth, rowHeight});
        else
            rects.push_back({k * columnWidth, t, columnWidth, columnHeight});
    }
    return rects;
}

} // namespace brindle::mainwin
