#pragma once

// The shared state of the logging core: the current settings and the
// process-wide log state. Readers of the settings hold a counted reference
// (XeError::getSettings) so that settings replaced meanwhile stay alive.

#include "xeerror.h"
#include "xepointer.h"
#include "xethreadsaferefcount.h"

#include <boost/fiber/recursive_mutex.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace XeError
{
    typedef std::map<std::string, ELevel> LevelMap;
    typedef std::shared_ptr<Recorder> RecorderPtr;
    typedef std::vector<RecorderPtr> Recorders;
    typedef std::string (*TimeFunction)();

    // The current log settings.
    class SettingsConfig : public XeThreadSafeRefCount
    {
    public:
        SettingsConfig();
        ~SettingsConfig() override;

        ELevel defaultLevel = LEVEL_DEBUG;
        bool alwaysFlush = true;
        // 0x04 standard error, 0x08 line buffer, 0x10 debugger recorder.
        uint32_t recorderMask = 0xFF;
        // Keys match exactly, byte by byte.
        LevelMap functionLevels;
        LevelMap classLevels;
        LevelMap fileLevels;
        LevelMap tagLevels;
        // How often each once-only message text was seen.
        std::map<std::string, uint32_t> onceCounts;
        FatalFunction fatalHook;
        TimeFunction timeFunction = nullptr;
        // Guarded by recorderLock, which a coroutine may hold across a switch.
        Recorders recorders;
        boost::fibers::recursive_mutex recorderLock;
        std::atomic<int32_t> decisionCount{0};
    };

    typedef XePointer<SettingsConfig> SettingsConfigPtr;

    // One per process, created on first use and never destroyed before exit.
    class LogState
    {
    public:
        static LogState& instance();

        // Guards decisions, once-only bookkeeping, record flushing, the list
        // of cached call sites and changes of the rule maps. Log statements
        // only try it; settings operations wait for it.
        std::recursive_timed_mutex mLogMutex;

        std::string mFatalMessage;
        std::vector<CallSite*> mCallSites; // holding a cached decision, not owned

        // The settings pointer itself is swapped under mSettingsMutex, so
        // that a reader always gets a whole reference.
        SettingsConfigPtr getSettings();
        void setSettings(const SettingsConfigPtr& settings);

    private:
        LogState();
        std::mutex mSettingsMutex;
        SettingsConfigPtr mSettings;
    };

    // A counted reference to the current settings.
    inline SettingsConfigPtr getSettings() { return LogState::instance().getSettings(); }
} // namespace XeError
