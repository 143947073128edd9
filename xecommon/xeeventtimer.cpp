#include "xeeventtimer.h"

#include <mutex>

namespace
{
// Never destroyed: timers may still be created while the process exits.
std::shared_mutex& constructionMutex()
{
    static std::shared_mutex* const sMutex = new std::shared_mutex;
    return *sMutex;
}
} // namespace

XeEventTimer::ConstructionLock::ConstructionLock() : mLock(constructionMutex())
{
}

XeEventTimer::XeEventTimer(float period) : mPeriod(period)
{
}

XeEventTimer::~XeEventTimer() = default;

void XeEventTimer::updateClass()
{
    // Held only while the snapshot is taken: ticks may create timers.
    std::unique_lock<std::shared_mutex> building(constructionMutex());
    const instanceSnapshot timers;
    building.unlock();
    for (XeEventTimer& timer : timers)
    {
        // XeTimer runs from construction and cannot be stopped, so every
        // timer counts as started.
        if (timer.mEventTimer.elapsedSeconds() > timer.mPeriod)
        {
            // Reset before ticking: the time spent in tick counts toward the
            // next period, and a timer overdue by several periods ticks once.
            timer.mEventTimer.reset();
            if (timer.tick())
            {
                delete &timer;
            }
        }
    }
}
