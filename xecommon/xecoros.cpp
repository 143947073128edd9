#include "xecoros.h"

#include "xeapp.h"
#include "xeerror.h"
#include "xetimer.h"
#include "xeuseralert.h"

#include <boost/context/protected_fixedsize_stack.hpp>
#include <boost/fiber/fiber.hpp>
#include <boost/fiber/operations.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

namespace
{
// Drawn only on the main thread, where coroutines are launched.
std::int32_t sDistinctNameCounter = 0;
// Every thread makes its main record once; threads may do so at once.
std::atomic<std::uint32_t> sMainRecordCounter{0};

void noCleanup(XeCoros::CoroData*)
{
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Frames left by a coroutine's switches and its ending never return, so the
// address sanitizer's poison for them stays behind, and a later stack mapped
// at the same place would inherit it.
void clearStackShadow(const boost::context::stack_context& stack)
{
    __asan_unpoison_memory_region(static_cast<char*>(stack.sp) - stack.size, stack.size);
}
#else
void clearStackShadow(const boost::context::stack_context&)
{
}
#endif

// The fixed-size stack with a guard page below it, handed out clean.
class CoroStack
{
public:
    explicit CoroStack(std::size_t size) : mStack(size) {}

    boost::context::stack_context allocate()
    {
        boost::context::stack_context stack = mStack.allocate();
        clearStackShadow(stack);
        return stack;
    }

    void deallocate(boost::context::stack_context& stack) noexcept
    {
        clearStackShadow(stack);
        mStack.deallocate(stack);
    }

private:
    boost::context::protected_fixedsize_stack mStack;
};
} // namespace

XeCoros::CoroData::CoroData(const std::string& name)
    : XeInstanceTracker<CoroData, std::string>(name), mName(name), mCreationTime(XeTimer::totalSeconds())
{
}

XeCoros::CoroData::CoroData(int n)
    : XeInstanceTracker<CoroData, std::string>("main" + std::to_string(n)), mCreationTime(XeTimer::totalSeconds())
{
}

XeCoros::XeCoros() : mCurrent(&noCleanup)
{
}

XeCoros::~XeCoros()
{
    // The running fiber's record belongs to its own frame: just forget it.
    mCurrent.release();
}

void XeCoros::cleanupSingleton()
{
    printActiveCoroutines("at entry to ~XeCoros()");
    for (int pass = 0; pass < 10; ++pass)
    {
        if (CoroData::instanceCount() == 0)
        {
            break;
        }
        boost::this_fiber::yield();
    }
    printActiveCoroutines("after pumping");
}

std::string XeCoros::generateDistinctName(const std::string& prefix) const
{
    if (prefix.empty())
    {
        XE_ERRS("XeCoros") << "XeCoros::launch(): pass non-empty name string";
    }
    std::string name = prefix;
    while (CoroData::getInstance(name))
    {
        name = prefix + std::to_string(sDistinctNameCounter++);
    }
    return name;
}

std::string XeCoros::launch(const std::string& prefix, const callable_t& callable)
{
    const std::string name = generateDistinctName(prefix);
    try
    {
        // "dispatch": the new coroutine runs at once, up to its first
        // suspension, and this one waits in the ready queue meanwhile. The
        // guard page below the stack turns an overflow into a fault.
        boost::fibers::fiber fiber(boost::fibers::launch::dispatch, std::allocator_arg,
                                   CoroStack(static_cast<std::size_t>(mStackSize)),
                                   [this, name, callable]() { runTopLevel(name, callable); });
        fiber.detach();
    }
    catch (const std::bad_alloc&)
    {
        XeError::UserAlert::raiseOutOfMemory();
        printActiveCoroutines();
        XE_ERRS("XeCoros") << "Bad memory allocation in XeCoros::launch(" << prefix << ")!";
    }
    return name;
}

void XeCoros::runTopLevel(const std::string& name, const callable_t& callable)
{
    // Copies: the launching frame may be gone after the first suspension.
    const std::string myName(name);
    const callable_t myCallable(callable);
    CoroData record(myName);
    if (mCurrent.get() != &record)
    {
        mCurrent.reset(&record);
    }
    // This platform has no structured exceptions to turn into ordinary ones:
    // the exception filter is the top level.
    cpphandle(myName, myCallable);
}

void XeCoros::cpphandle(const std::string& name, const callable_t& callable)
{
    try
    {
        callable();
    }
    catch (const Stop& exc)
    {
        XE_INFOS("XeCoros") << "coroutine " << name << " terminating because " << exc.what();
    }
    catch (const XeContinueError&)
    {
        reportUnhandledException(__FILE__, __LINE__, __func__, "coroutine " + name);
    }
    catch (...)
    {
        // Nothing can resume a coroutine's caller with this: end the process,
        // with the exception in the log rather than a bare terminate.
        failOnUnhandledException(__FILE__, __LINE__, __func__, "coroutine " + name);
    }
}

XeCoros::CoroData& XeCoros::currentCoroData()
{
    if (!wasDeleted())
    {
        if (CoroData* current = getInstance()->mCurrent.get())
        {
            return *current;
        }
    }
    // A thread's main coroutine, and any fiber not launched here.
    thread_local CoroData sMainRecord(static_cast<int>(sMainRecordCounter.fetch_add(1)));
    return sMainRecord;
}

std::string XeCoros::getName()
{
    return currentCoroData().mName;
}

std::string XeCoros::getStatus()
{
    return currentCoroData().mStatus;
}

void XeCoros::setStatus(const std::string& status)
{
    currentCoroData().mStatus = status;
}

bool XeCoros::get_consuming()
{
    return currentCoroData().mConsuming;
}

void XeCoros::set_consuming(bool consuming)
{
    CoroData& data = currentCoroData();
    if (data.mName.empty())
    {
        XE_ERRS() << "ASSERT (" << "! data.mName.empty()" << ")";
    }
    data.mConsuming = consuming;
}

void XeCoros::checkStop()
{
    if (wasDeleted())
    {
        XE_THROW(Shutdown("XeCoros was deleted"));
    }
    if (getName().empty())
    {
        return;
    }
    if (XeApp::isStopped())
    {
        XE_THROW(Stopped("viewer is stopped"));
    }
    if (!XeApp::isRunning())
    {
        XE_THROW(Stopping("viewer is stopping"));
    }
}

bool XeCoros::onMainCoroutine()
{
    return !isInitialized() || getName().empty();
}

void XeCoros::setStackSize(std::int32_t size)
{
    if (size < MIN_STACK_SIZE)
    {
        // A user setting: a tiny stack would crash every coroutine.
        XE_WARNS("XeCoros") << "Ignoring coroutine stack size " << size << ", less than " << MIN_STACK_SIZE
                            << "; keeping " << mStackSize;
        return;
    }
    XE_DEBUGS("XeCoros") << "Setting coroutine stack size to " << size;
    mStackSize = size;
}

void XeCoros::printActiveCoroutines(const std::string& when)
{
    XE_INFOS("XeCoros") << "Number of active coroutines " << when << ": " << CoroData::instanceCount();
    // A snapshot, so that the tracker's lock is not held while logging.
    std::vector<std::pair<std::string, std::string>> lines;
    const double now = XeTimer::totalSeconds();
    for (auto [key, data] : CoroData::snapshot())
    {
        std::ostringstream line;
        line << key << ' ' << data.mStatus << " life: " << (now - data.mCreationTime);
        lines.emplace_back(key, line.str());
    }
    if (lines.empty())
    {
        return;
    }
    std::ostringstream list;
    list << "-------------- List of active coroutines ------------";
    for (const auto& entry : lines)
    {
        list << '\n' << entry.second;
    }
    XE_INFOS("XeCoros") << list.str();
    XE_INFOS("XeCoros") << "-----------------------------------------------------";
}

void XeCoros::rethrow()
{
    if (mExceptionQueue.empty())
    {
        return;
    }
    auto [name, exception] = std::move(mExceptionQueue.front());
    mExceptionQueue.pop();
    XE_WARNS("XeCoros") << "Rethrowing exception from coroutine " << name;
    std::rethrow_exception(exception);
}
