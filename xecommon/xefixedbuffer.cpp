#include "xefixedbuffer.h"

#include <algorithm>
#include <mutex>

XeFixedBuffer::XeFixedBuffer(std::uint32_t maxLines)
    : mMaxLines(static_cast<std::int32_t>(maxLines))
{
    mTimer.reset();
}

XeFixedBuffer::~XeFixedBuffer()
{
    clearLines();
}

void XeFixedBuffer::clearLines()
{
    {
        std::lock_guard<boost::fibers::mutex> lock(mLineMutex);
        mLines.clear();
        mAddTimes.clear();
        mLineLengths.clear();
    }
    mTimer.reset();
}

void XeFixedBuffer::appendLine(const std::string& utf8line)
{
    appendWideLine(utf8_to_wstring(utf8line));
}

void XeFixedBuffer::appendWideLine(const XeWString& line)
{
    if (line.empty())
    {
        return;
    }
    trimToLimit();
    std::lock_guard<boost::fibers::mutex> lock(mLineMutex);
    mLines.push_back(line);
    mLineLengths.push_back(static_cast<std::int32_t>(line.length()));
    mAddTimes.push_back(mTimer.elapsedSeconds());
}

void XeFixedBuffer::setLineLimit(std::int32_t maxLines)
{
    mMaxLines = maxLines;
    trimToLimit();
}

void XeFixedBuffer::trimToLimit()
{
    std::lock_guard<boost::fibers::mutex> lock(mLineMutex);
    // 64-bit so that the most negative limit cannot overflow.
    const std::int64_t keep = std::max<std::int64_t>(0, std::int64_t{mMaxLines} - 1);
    while (static_cast<std::int64_t>(mLines.size()) > keep)
    {
        mLines.pop_front();
        mAddTimes.pop_front();
        mLineLengths.pop_front();
    }
}
