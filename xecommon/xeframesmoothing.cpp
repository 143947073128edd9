#include "xeframesmoothing.h"

#include "xeframestopwatch.h"

#include <algorithm>
#include <cmath>

namespace
{
float sFrameDelta = 0.0f;
// Runs from program start.
XeFrameStopwatch sFrameStopwatch;
XeFrameSmoothing::FactorCache sFactorCache;
} // namespace

float XeFrameSmoothing::computeFactor(float timeConstant)
{
    const float factor = 1.0f - std::exp2(-sFrameDelta / timeConstant);
    // Written so that a NaN (0 / 0) gives 0 rather than passing through.
    if (!(factor > 0.0f))
    {
        return 0.0f;
    }
    return std::min(factor, 1.0f);
}

float XeFrameSmoothing::getFactor(float timeConstant, bool useCache)
{
    if (timeConstant == 0.0f || std::isnan(timeConstant))
    {
        return 1.0f;
    }
    if (!useCache)
    {
        return computeFactor(timeConstant);
    }
    auto found = std::lower_bound(sFactorCache.begin(), sFactorCache.end(), timeConstant,
                                  [](const auto& entry, float constant) { return entry.first < constant; });
    if (found != sFactorCache.end() && found->first == timeConstant)
    {
        return found->second;
    }
    const float factor = computeFactor(timeConstant);
    sFactorCache.emplace(found, timeConstant, factor);
    return factor;
}

void XeFrameSmoothing::updateFactors()
{
    sFrameDelta = sFrameStopwatch.elapsedSeconds();
    sFrameStopwatch.reset();
    for (auto& [constant, factor] : sFactorCache)
    {
        factor = computeFactor(constant);
    }
}

float XeFrameSmoothing::frameDelta()
{
    return sFrameDelta;
}

const XeFrameSmoothing::FactorCache& XeFrameSmoothing::factorCache()
{
    return sFactorCache;
}
