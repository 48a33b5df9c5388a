#pragma once

namespace brindle::core {

// The one place where twips meet pixels: 1440 twips make an inch.
inline double TwipsPerPixel(double logicalDpi)
{
    return logicalDpi > 0 ? 1440.0 / logicalDpi : 15.0;
}

} // namespace brindle::core
