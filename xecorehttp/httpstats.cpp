#include "httpstats.h"

#include "xeerror.h"

#include <iomanip>
#include <sstream>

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

std::string HTTPStats::byteUnitsText(float bytes)
{
    static const char UNITS[] = "BKMG";
    int unit = 0;
    while (bytes > 1024.0f && unit < 3)
    {
        bytes *= 1.0f / 1024.0f;
        ++unit;
    }
    std::ostringstream text;
    text << std::setprecision(4) << bytes << UNITS[unit];
    return text.str();
}

std::string HTTPStats::summaryText() const
{
    std::ostringstream text;
    text << "HTTP DATA SUMMARY\n"
         << "HTTP Transfer counts:\n"
         << "Data Sent: " << byteUnitsText(mDataSent.mSum) << "   (" << mDataSent.mSum << ")\n"
         << "Data Recv: " << byteUnitsText(mDataReceived.mSum) << "   (" << mDataReceived.mSum << ")\n"
         << "Total requests: " << mRequestCount.load() << "(request objects created)\n"
         << "\n"
         << "Result Codes:\n"
         << "--- -----\n";
    for (const auto& [code, count] : mResultCodes)
    {
        text << code << " " << count << "\n";
    }
    return text.str();
}

void HTTPStats::dumpStats() const
{
    XE_WARNS("HTTPCore") << summaryText();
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
