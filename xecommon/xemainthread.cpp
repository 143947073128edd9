#include "xemainthread.h"

#include "xeerror.h"

#include <thread>

namespace
{
    // The thread of the first call, recorded once under thread-safe static
    // initialisation.
    std::thread::id mainThreadId()
    {
        static const std::thread::id sMainThread = std::this_thread::get_id();
        return sMainThread;
    }
} // namespace

bool is_main_thread()
{
    return mainThreadId() == std::this_thread::get_id();
}

bool assert_main_thread()
{
    std::thread::id main = mainThreadId();
    std::thread::id self = std::this_thread::get_id();
    if (self == main)
    {
        return true;
    }
    XE_WARNS() << "Illegal execution from thread id " << self << " outside main thread " << main;
    return false;
}
