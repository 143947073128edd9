#pragma once

// Time measured in frame time: a process-wide clock that advances only when
// the main loop calls updateFrameClock, once per frame, so everything that
// runs within one frame sees the same time. Stopwatches on that clock cost a
// load and a subtraction to read.
//
// The clock is written on the main thread only; other threads read the value
// of some recent frame.

#include <cstdint>
#include <optional>

class XeFrameStopwatch
{
public:
    // Running, started now, expiry 0: a new stopwatch has already expired.
    XeFrameStopwatch();

    // Reads the wall clock and advances the frame clock to it.
    static void updateFrameClock();
    // Counts one frame; the main loop calls it right after updateFrameClock.
    static void incrementFrameCount();

    // The time between the last two updates.
    static float frameDeltaSeconds();
    // Seconds from program start to the last update.
    static double frameSeconds();
    // Seconds since the UNIX epoch at the last update.
    static double totalSeconds();
    static std::uint32_t frameCount();
    // Microseconds since the UNIX epoch at the last update; before the first
    // update, a fresh reading of the wall clock.
    static std::uint64_t totalMicroseconds();

    // For tests: the wall-clock reading (microseconds since the UNIX epoch)
    // that the clock uses instead of the real one, or none for the real one.
    static void setWallClockForTest(std::optional<std::uint64_t> microseconds);
    // For tests: back to the state before the first update.
    static void resetFrameClockForTest();

    // In what follows, now is the frame seconds of the last update.

    // Starts running from now, expiring now.
    void start();
    // Stops running; start and expiry stay as they are.
    void stop();
    // Start and expiry become now; running or not stays.
    void reset();
    void resetWithExpiry(float seconds);
    // Expiry the given seconds after the last start, not after now.
    void setExpiryIn(float seconds);
    // Restarts now and expires at the given time (seconds since the UNIX
    // epoch).
    void setExpiryAtEpoch(double epochSeconds);
    bool hasExpired() const;
    // When expired, restarts now with the given expiry and returns true.
    bool restartIfExpired(float seconds);
    // Pausing keeps the elapsed time; resuming continues from it.
    void pause();
    void resume();
    // While running, the seconds since the start; otherwise the stored start
    // value (the elapsed time kept by pause, or the start time after stop).
    float elapsedSeconds() const;

private:
    double mStart;
    double mExpiry = 0.0;
    bool mRunning = true;
};

// The name many callers know the stopwatch by.
using XeFrameTimer = XeFrameStopwatch;
