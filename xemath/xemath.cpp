#include "xemath.h"

#include <cmath>

float rescale(float x, float x1, float x2, float y1, float y2)
{
    if (x1 == x2)
    {
        return y1;
    }
    return lerp(y1, y2, (x - x1) / (x2 - x1));
}

float roundToDecimals(float x, int decimals)
{
    // Built from exact factors so that large decimal counts stay exact as long
    // as they can.
    double factor = 1.0;
    for (int n = decimals; n >= 8; n -= 8)
    {
        factor *= 100000000.0;
    }
    for (int n = decimals % 8; n > 0; --n)
    {
        factor *= 10.0;
    }
    const double scaled = factor * x + (x > 0.f ? 0.5 : -0.5);
    // A value too large for a 64-bit integer has no fractional digits left at
    // this factor; converting it would be undefined, so it stays as it is.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
    {
        return x;
    }
    return static_cast<float>(static_cast<double>(static_cast<int64_t>(scaled)) / factor);
}
