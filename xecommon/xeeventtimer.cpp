#include "xeeventtimer.h"

XeEventTimer::XeEventTimer(float period) : mPeriod(period)
{
}

XeEventTimer::~XeEventTimer() = default;

void XeEventTimer::updateClass()
{
    for (XeEventTimer& timer : instanceSnapshot())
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
