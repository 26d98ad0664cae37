#pragma once

#include <algorithm>
#include <limits>

// x, or the largest float of its sign where x lies beyond it (an infinity
// included). A plain maximum and minimum, so loops of it vectorise.
inline float withinFloatRange (float x) noexcept
{
    constexpr float largest = std::numeric_limits<float>::max();
    return std::min (std::max (x, -largest), largest);
}
