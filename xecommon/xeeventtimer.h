#pragma once

// The program's periodic callback: a subclass overrides tick(), which the main
// loop calls through updateClass() each time the period has elapsed.

#include "xeinstancetracker.h"
#include "xetimer.h"

class XeEventTimer : public XeInstanceTracker<XeEventTimer>
{
public:
    // The first period starts now.
    explicit XeEventTimer(float period);
    ~XeEventTimer() override;

    // Returns true to have the timer deleted.
    virtual bool tick() = 0;

    // Ticks every due timer once; called once per frame on the main thread.
    // Timers deleted during the pass are skipped, timers created during it
    // wait for the next pass.
    static void updateClass();

protected:
    XeTimer mEventTimer;
    float mPeriod;
};
