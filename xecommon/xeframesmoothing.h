#pragma once

// Frame-rate independent easing: for a time constant, the fraction of the
// remaining distance to a target that a value should cover in this frame.
// After one time constant the remaining distance has halved, whatever the
// frame rate. The fraction depends on the duration of the last frame, which
// updateFactors measures once per frame. Main thread only.

#include <cstddef>
#include <utility>
#include <vector>

class XeFrameSmoothing
{
public:
    // (time constant, factor), by time constant ascending, no duplicates.
    using FactorCache = std::vector<std::pair<float, float>>;

    // 1 - 2^(-frame delta / time constant), clamped to [0, 1].
    static float computeFactor(float timeConstant);
    // A time constant of 0 (or not a number) gives 1. With the cache, every
    // distinct time constant is kept and recomputed every frame from then on;
    // callers with many varying time constants should not use it.
    static float getFactor(float timeConstant, bool useCache = true);
    // Measures the last frame and recomputes the cached factors; called once
    // per frame after the event timers have run.
    static void updateFactors();

    // The duration of the last frame in seconds; 0 before the first update.
    static float frameDelta();
    static const FactorCache& factorCache();
};
