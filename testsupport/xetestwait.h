#pragma once

// Waiting in a test for a state that another thread brings about: the
// condition is polled, yielding in between, under a limit that only runs out
// when something is broken.

#include <chrono>
#include <thread>

// True once the condition holds; false only when it never came within limit.
template <typename CONDITION>
bool waitFor(CONDITION condition,
             std::chrono::steady_clock::duration limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}
