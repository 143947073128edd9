#include "httpstats.h"

namespace XeCore
{
std::atomic<HTTPStats*> HTTPStats::sInstance{nullptr};

void HTTPStats::Accumulator::sample(float value)
{
    const std::uint32_t before = mCount++;
    mSum += value;
    mSumOfSquares += value * value;
    if (before == 0)
    {
        mMin = mMax = value;
        return;
    }
    if (value > mMax)
    {
        mMax = value;
    }
    if (value < mMin)
    {
        mMin = value;
    }
}

void HTTPStats::createInstance()
{
    if (!sInstance.load())
    {
        sInstance = new HTTPStats();
    }
}

void HTTPStats::deleteInstance()
{
    delete sInstance.exchange(nullptr);
}
} // namespace XeCore
