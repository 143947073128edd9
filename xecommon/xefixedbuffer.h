#pragma once

// A bounded store of the most recent text lines. With each line it keeps the
// time the line arrived and its length in code points, so that a display can
// fade old lines and lay text out without measuring it again. The on-screen
// console derives from it.

#include "xelinebuffer.h"
#include "xetimer.h"
#include "xeunicode.h"

#include <boost/fiber/mutex.hpp>

#include <cstdint>
#include <deque>
#include <string>

class XeFixedBuffer : public XeLineBuffer
{
public:
    explicit XeFixedBuffer(std::uint32_t maxLines = 20);
    ~XeFixedBuffer() override;

    XeFixedBuffer(const XeFixedBuffer&) = delete;
    XeFixedBuffer& operator=(const XeFixedBuffer&) = delete;

    // Empties the buffer; add times of later lines count from here.
    void clearLines() override;
    // Converts the UTF-8 text to code points and appends it.
    void appendLine(const std::string& utf8line) override;
    // An empty line is ignored. Otherwise the oldest lines go first, so that
    // after the append at most the line limit remains.
    void appendWideLine(const XeWString& line);

    // Stores the limit and trims to one below it, leaving room for the next
    // line. A limit of 1 or less keeps only the newest line.
    void setLineLimit(std::int32_t maxLines);

protected:
    void trimToLimit();

    XeTimer mTimer;
    std::int32_t mMaxLines;
    // Three parallel queues, oldest line first. Readers hold mLineMutex.
    std::deque<XeWString> mLines;
    std::deque<float> mAddTimes;
    std::deque<std::int32_t> mLineLengths;
    // A fiber mutex: it serialises coroutines on one thread as well as
    // threads. It is not recursive.
    boost::fibers::mutex mLineMutex;
};
