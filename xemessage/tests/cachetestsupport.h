#pragma once

// What the cache tests share: a frame clock that moves only when the test
// moves it, ids numbered for reading in failures, and XeSD XML both ways.

#include "xeframestopwatch.h"
#include "xesd.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xeuuid.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

// Sets the frame clock to a fixed wall-clock time; the real clock comes back
// when it goes away.
class FakeFrameClock
{
public:
    static constexpr std::uint64_t START_MICROS = 1'700'000'000'000'000ULL;

    FakeFrameClock() { set(START_MICROS); }
    ~FakeFrameClock()
    {
        XeFrameStopwatch::setWallClockForTest(std::nullopt);
        XeFrameStopwatch::resetFrameClockForTest();
    }
    FakeFrameClock(const FakeFrameClock&) = delete;
    FakeFrameClock& operator=(const FakeFrameClock&) = delete;

    void set(std::uint64_t micros)
    {
        mMicros = micros;
        XeFrameStopwatch::setWallClockForTest(mMicros);
        XeFrameStopwatch::updateFrameClock();
    }
    // The next frame, that many seconds later.
    void advance(double seconds) { set(mMicros + static_cast<std::uint64_t>(seconds * 1e6)); }
    static double now() { return XeFrameStopwatch::totalSeconds(); }

private:
    std::uint64_t mMicros = START_MICROS;
};

// An id whose last twelve digits are the number.
inline XeUUID numberedId(const char* first_group, int n)
{
    char text[48];
    std::snprintf(text, sizeof(text), "%s-0000-0000-0000-%012d", first_group, n);
    return XeUUID(std::string(text));
}

inline std::string xmlOf(const XeSD& value)
{
    std::ostringstream out;
    XeSDXMLFormatter().format(value, out, XeSDFormatter::FORMAT_PRETTY);
    return out.str();
}

inline XeSD parseXml(const std::string& text)
{
    XeSD value;
    std::istringstream in(text);
    XeSDXMLParser().parse(in, value, -1);
    return value;
}
