#pragma once

// The program's periodic callback: a subclass overrides tick(), which the main
// loop calls through updateClass() each time the period has elapsed.

#include "xeinstancetracker.h"
#include "xetimer.h"

#include <shared_mutex>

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

    // A timer joins the registry as soon as its XeEventTimer part is built,
    // before the derived part exists. Code that creates a timer off the main
    // thread holds one of these around the whole new-expression, so that
    // updateClass, which takes its snapshot under the exclusive lock, never
    // reaches a timer whose derived part is still being built. Never wait
    // for the main thread while holding one: its next pass waits for you.
    class ConstructionLock
    {
    public:
        ConstructionLock();
        ConstructionLock(const ConstructionLock&) = delete;
        ConstructionLock& operator=(const ConstructionLock&) = delete;

    private:
        std::shared_lock<std::shared_mutex> mLock;
    };

protected:
    XeTimer mEventTimer;
    float mPeriod;
};
