#pragma once

// The abstract base of the application object, and the process-wide
// application status.
//
// The status (running, quitting, stopped, error) belongs to the process, not
// to an application object: it is STOPPED before the first application
// object exists, RUNNING while one lives and STOPPED again once it is gone.
// Every change is logged, wakes whoever waits on it and is posted on the
// event pump "XeApp" as {"status": "<name>"}. Coroutines and thread pools
// treat any name but "running" as the signal to stop.
//
// The entry point calls init(), then frame() until it returns true, then
// cleanup() unless isError(), then destroys the object.

#include "xesd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

class XeApp
{
public:
    enum EAppStatus : std::int32_t
    {
        APP_STATUS_RUNNING = 0,
        APP_STATUS_QUITTING = 1,
        APP_STATUS_STOPPED = 2,
        APP_STATUS_ERROR = 3
    };

    // Priority levels of the option layers; lower levels win.
    static constexpr int OPTION_LAYER_COUNT = 5;
    // Seconds between two out-of-disk-space notifications, at least.
    static constexpr std::uint32_t OUT_OF_DISK_SPACE_INTERVAL = 60;

    XeApp();
    virtual ~XeApp();

    XeApp(const XeApp&) = delete;
    XeApp& operator=(const XeApp&) = delete;

    virtual bool init() = 0;
    virtual bool cleanup() = 0;
    // True when the application is done.
    virtual bool frame() = 0;
    // Given the platform's crash information, true when the application has
    // reported the crash itself. The base reports nothing.
    virtual bool reportCrash(void* exceptionInfo);

    // The application object while one lives, else null.
    static XeApp* instance();

    // Sets the status, logs "status: <name>", wakes the status waiters and
    // posts {"status": name} on "XeApp". Any value is accepted; one outside
    // the four is named by its decimal digits. Safe from any thread: the
    // post happens on the main thread (at once there, from another thread
    // at the main loop's next timer pass).
    static void setStatus(std::int32_t status);
    // RUNNING -> QUITTING; does nothing while QUITTING or ERROR.
    static void setQuitting();
    static bool isRunning();
    static bool isQuitting();
    static bool isStopped();
    static bool isError();
    // QUITTING or ERROR.
    static bool isExiting();
    // The name used in logs and status events ("running", ..., or digits).
    static std::string statusName(std::int32_t status);

    // Waits until the status is no longer RUNNING or the time is up, and
    // answers whether it has left RUNNING. Blocks only the calling coroutine
    // when called from one.
    static bool waitWhileRunning(std::chrono::steady_clock::duration timeout);

    // Called by the file layer when a write came up short because the disk
    // is full: tells the application, at most once per interval. Safe from
    // any thread.
    static void notifyOutOfDiskSpace();

    // The first defined value of the option in the layers, lowest level
    // first; undefined when no layer has it.
    XeSD lookupOption(const std::string& name) const;

    // prefix + "static_debug_info.log" and prefix + "dynamic_debug_info.log";
    // the prefix is used as given (no separator added).
    void setDebugInfoFileNames(const std::string& prefix);
    const std::string& getStaticDebugFile() const { return mStaticDebugFileName; }
    const std::string& getDynamicDebugFile() const { return mDynamicDebugFileName; }

    // Something the application deletes when it is destroyed.
    class Owned
    {
    public:
        virtual ~Owned() = default;
    };

protected:
    // Tells the user that the disk is full; the application class overrides
    // it, the base only warns.
    virtual void sendOutOfDiskSpaceNotification();

    // The rate-limited notification at a given time in whole seconds.
    static void notifyOutOfDiskSpaceAt(std::uint32_t nowSeconds);
    // The earliest time of the next notification, in whole seconds.
    static std::atomic<std::uint32_t> sNextOutOfDiskSpaceNotice;

    // Given their use by the application class.
    std::map<std::string, std::string> mOptionMap;
    std::wstring mCrashReportPipeName;
    std::string mDumpPath;
    char mReportedCrashMessage[256];

    std::string mStaticDebugFileName;
    std::string mDynamicDebugFileName;

    // OPTION_LAYER_COUNT maps, one per priority level, undefined until the
    // application fills them.
    XeSD mOptions;

    // Deleted first when the application is destroyed.
    std::list<std::unique_ptr<Owned>> mOwnedObjects;

private:
    // Read by disk-full reports from any thread.
    static std::atomic<XeApp*> sApplication;
};
