#include "xeapp.h"

#include "xecleanup.h"
#include "xecommon.h"
#include "xeerror.h"
#include "xeevents.h"
#include "xeeventtimer.h"
#include "xemainthread.h"
#include "xetimer.h"

#include <boost/fiber/condition_variable.hpp>
#include <boost/fiber/mutex.hpp>

#include <cstring>
#include <deque>
#include <mutex>

namespace
{
const char* const STATUS_PUMP = "XeApp";

// The status and what guards it. Coroutine-aware, so that a coroutine that
// waits on the status suspends only itself. Never destroyed: threads may
// still look at the status while the process exits.
struct StatusState
{
    boost::fibers::mutex mMutex;
    boost::fibers::condition_variable mCondition;
    std::int32_t mStatus = XeApp::APP_STATUS_STOPPED;
};

StatusState& statusState()
{
    static StatusState* const sState = new StatusState;
    return *sState;
}

std::int32_t currentStatus()
{
    StatusState& state = statusState();
    std::unique_lock<boost::fibers::mutex> lock(state.mMutex);
    return state.mStatus;
}

// The pump registry belongs to the main thread. Status changes made on other
// threads wait here, in order, until the main thread posts them.
struct PendingPosts
{
    std::mutex mMutex;
    std::deque<std::string> mNames;
};

PendingPosts& pendingPosts()
{
    static PendingPosts* const sPending = new PendingPosts;
    return *sPending;
}

// On the main thread: posts the status names in the order they were set.
void postOnMainThread(const std::string* latest)
{
    std::deque<std::string> names;
    {
        std::lock_guard<std::mutex> lock(pendingPosts().mMutex);
        names.swap(pendingPosts().mNames);
    }
    if (latest)
    {
        names.push_back(*latest);
    }
    // A status change during shutdown still counts; only the event is lost.
    if (names.empty() || XeEventPumps::wasDeleted())
    {
        return;
    }
    XeEventPump& pump = XeEventPumps::getInstance()->obtain(STATUS_PUMP);
    for (const std::string& name : names)
    {
        XeSD event = XeSD::newMap();
        event["status"] = name;
        pump.post(event);
    }
}

// A one-shot timer that lets the main loop post what other threads queued.
class StatusPostTimer : public XeEventTimer
{
public:
    StatusPostTimer() : XeEventTimer(0.0f) {}

    bool tick() override
    {
        postOnMainThread(nullptr);
        return true;
    }
};

void postFromOtherThread(const std::string& name)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(pendingPosts().mMutex);
        first = pendingPosts().mNames.empty();
        pendingPosts().mNames.push_back(name);
    }
    // One timer per batch: a timer that finds the queue already drained just
    // goes away.
    if (first)
    {
        XeEventTimer::ConstructionLock building;
        new StatusPostTimer; // deleted by the timer pass after its tick
    }
}
} // namespace

std::atomic<XeApp*> XeApp::sApplication{nullptr};
std::atomic<std::uint32_t> XeApp::sNextOutOfDiskSpaceNotice{0};

XeApp::XeApp() : mCrashReportPipeName(L"\\\\.\\pipe\\XeCrashReporterPipe"), mOptions(XeSD::newArray())
{
    // The "XeApp" pump is created here, on the main thread, by the first post.
    setStatus(APP_STATUS_RUNNING);
    // The memory pools, the timer, the main-thread identity (the
    // constructing thread) and the master statistics recorder.
    XeCommon::initClass();
    for (int layer = 0; layer < OPTION_LAYER_COUNT; ++layer)
    {
        mOptions.pushBack(XeSD());
    }
    sApplication = this;
    std::memset(mReportedCrashMessage, 0, sizeof(mReportedCrashMessage));
}

XeApp::~XeApp()
{
    // First, so that a disk-full report during the teardown no longer
    // reaches an object that is going away.
    XeApp* self = this;
    sApplication.compare_exchange_strong(self, nullptr);
    mOwnedObjects.clear();
    setStatus(APP_STATUS_STOPPED);
    log_subsystem_cleanup(XeError::LEVEL_DEBUG, __FILE__, __LINE__, __func__, "XeCommon");
    XeCommon::cleanupClass();
}

bool XeApp::reportCrash(void*)
{
    return false;
}

XeApp* XeApp::instance()
{
    return sApplication.load();
}

std::string XeApp::statusName(std::int32_t status)
{
    switch (status)
    {
    case APP_STATUS_RUNNING:
        return "running";
    case APP_STATUS_QUITTING:
        return "quitting";
    case APP_STATUS_STOPPED:
        return "stopped";
    case APP_STATUS_ERROR:
        return "error";
    default:
        return std::to_string(status);
    }
}

void XeApp::setStatus(std::int32_t status)
{
    const std::string name = statusName(status);
    XE_INFOS() << "status: " << name;
    StatusState& state = statusState();
    {
        std::unique_lock<boost::fibers::mutex> lock(state.mMutex);
        state.mStatus = status;
    }
    state.mCondition.notify_all();

    if (is_main_thread())
    {
        postOnMainThread(&name);
    }
    else
    {
        postFromOtherThread(name);
    }
}

void XeApp::setQuitting()
{
    const std::int32_t status = currentStatus();
    if (status == APP_STATUS_QUITTING || status == APP_STATUS_ERROR)
    {
        return;
    }
    XE_INFOS() << "Setting app state to QUITTING";
    setStatus(APP_STATUS_QUITTING);
}

bool XeApp::isRunning()
{
    return currentStatus() == APP_STATUS_RUNNING;
}

bool XeApp::isQuitting()
{
    return currentStatus() == APP_STATUS_QUITTING;
}

bool XeApp::isStopped()
{
    return currentStatus() == APP_STATUS_STOPPED;
}

bool XeApp::isError()
{
    return currentStatus() == APP_STATUS_ERROR;
}

bool XeApp::isExiting()
{
    const std::int32_t status = currentStatus();
    return status == APP_STATUS_QUITTING || status == APP_STATUS_ERROR;
}

bool XeApp::waitWhileRunning(std::chrono::steady_clock::duration timeout)
{
    StatusState& state = statusState();
    std::unique_lock<boost::fibers::mutex> lock(state.mMutex);
    return state.mCondition.wait_for(lock, timeout, [&] { return state.mStatus != APP_STATUS_RUNNING; });
}

void XeApp::notifyOutOfDiskSpace()
{
    notifyOutOfDiskSpaceAt(static_cast<std::uint32_t>(XeTimer::totalMicroseconds() / 1000000u));
}

void XeApp::notifyOutOfDiskSpaceAt(std::uint32_t nowSeconds)
{
    // Two reports at the same moment may both pass; the limit is only there
    // to keep a failing writer from flooding the user.
    if (nowSeconds < sNextOutOfDiskSpaceNotice.load())
    {
        return;
    }
    sNextOutOfDiskSpaceNotice.store(nowSeconds + OUT_OF_DISK_SPACE_INTERVAL);
    if (XeApp* app = sApplication.load())
    {
        app->sendOutOfDiskSpaceNotification();
    }
    else
    {
        XE_WARNS() << "No app instance";
    }
}

void XeApp::sendOutOfDiskSpaceNotification()
{
    XE_WARNS() << "Should never be called";
}

XeSD XeApp::lookupOption(const std::string& name) const
{
    for (std::size_t layer = 0; layer < mOptions.size(); ++layer)
    {
        XeSD value = mOptions.at(layer).get(name);
        if (value.isDefined())
        {
            return value;
        }
    }
    return XeSD();
}

void XeApp::setDebugInfoFileNames(const std::string& prefix)
{
    mStaticDebugFileName = prefix + "static_debug_info.log";
    mDynamicDebugFileName = prefix + "dynamic_debug_info.log";
}
