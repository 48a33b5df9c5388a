/*
 * Pure arithmetic behind the About box: its position and its caption shift.
 */
#include "aboutlogic.h"

namespace brindle::about {

QPointF AboutPosition(QSizeF screenTwips, QSizeF dialogTwips)
{
    // A 28800 by 16200 screen gives x = 11332.5 and y = 4165.
    return QPointF((screenTwips.width() - dialogTwips.width()) / 2,
                   (screenTwips.height() - dialogTwips.height()) / 3);
}

ByeCaptions RotateCaptions(const ByeCaptions &captions)
{
    ByeCaptions rotated;
    for (std::size_t k = 0; k + 1 < captions.size(); ++k)
        rotated[k] = captions[k + 1];
    rotated.back() = captions.front();
    return rotated;
}

} // namespace brindle::about
