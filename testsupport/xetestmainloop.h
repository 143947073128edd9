#pragma once

// A stand-in for the main loop's frame in coroutine tests: what the frame
// does for coroutines and for the "mainloop" pump, run until a condition
// holds.

#include "xeapp.h"
#include "xecoros.h"
#include "xeeventcoro.h"
#include "xeevents.h"

#include <chrono>
#include <functional>

namespace xetestmainloop
{
// A live application that does nothing: coroutines need one running.
class TestApp : public XeApp
{
public:
    bool init() override { return true; }
    bool cleanup() override { return true; }
    bool frame() override { return true; }
};

// One frame: resume ready coroutines, rethrow what one of them threw, then
// post on "mainloop".
inline void frame()
{
    xecoro::yieldOneTick();
    XeCoros::getInstance()->rethrow();
    XeEventPumps::getInstance()->post("mainloop", XeSD());
}

// Runs frames until the condition holds; false only when something is
// broken and the generous limit passed.
inline bool runFramesUntil(const std::function<bool()>& condition, double seconds = 10.0)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > limit)
        {
            return false;
        }
        frame();
    }
    return true;
}

// Live records of launched coroutines (main records left out).
inline int liveCoroutines()
{
    int count = 0;
    for (auto [key, data] : XeCoros::CoroData::snapshot())
    {
        count += data.mName.empty() ? 0 : 1;
    }
    return count;
}
} // namespace xetestmainloop
