#pragma once

// The logging core: levels, the per-statement call site with its cached
// decision, record delivery to recorders and the fatal end of an error record.
//
// Log statements:
//
//   XE_DEBUGS("Tag1", "Tag2") << "text " << value;
//   XE_INFOS() << "no tags";
//   XE_WARNS_ONCE("Tag") << "written once, then at the 10th, 50th, every 100th";
//   XE_ERRS() << "fatal: the process ends after the record";
//   XE_ASSERT(condition);      // "ASSERT (condition)" at error level when false
//
// Tags are static texts without spaces. A class that wants its own name in
// log decisions declares XE_LOG_CLASS(ClassName) in a public or protected
// section of its body (derived classes inherit it unless they declare their
// own); every other statement decides as XeError::NoClassInfo.
//
// An error statement never returns: after its record has been delivered (and
// the fatal hook run) the process ends.

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

class XeLineBuffer;
class XeSD;


namespace XeError
{
    // Signed 32-bit, in rising severity. LEVEL_NONE is a threshold above
    // every level and never the level of a statement.
    enum ELevel : int32_t
    {
        LEVEL_DEBUG = 0,
        LEVEL_INFO = 1,
        LEVEL_WARN = 2,
        LEVEL_ERROR = 3,
        LEVEL_NONE = 4
    };

    // Class of statements outside any class that declares itself for logging.
    struct NoClassInfo
    {
    };

    class CallSite;
    class Recorder;
    class SettingsConfig; // xeerrorstate.h
    class LogState;       // xeerrorstate.h

    class Log
    {
    public:
        // Takes the decision for a call site and caches it. Returns false,
        // caching nothing, when another thread holds the log mutex (error
        // statements wait for it instead, since the process ends anyway).
        static bool isCallSiteEnabled(CallSite& site);
        // Delivers one record: once-only rule, assembly, recorders, and for
        // an error record the fatal message and the fatal hook.
        static void flushRecord(std::ostringstream& out, const CallSite& site);
        // Readable class name of a type name as the compiler gives it.
        static std::string demangle(const char* name);
    };

    // The static record of one log statement, built the first time control
    // reaches it and alive until process exit.
    class CallSite
    {
    public:
        CallSite(ELevel level, const char* file, int line, const std::type_info& classType,
                 const char* function, bool once, const char* const* tags, size_t tagCount);
        CallSite(ELevel level, const char* file, int line, const std::type_info& classType,
                 const char* function, bool once, std::initializer_list<const char*> tags)
            : CallSite(level, file, line, classType, function, once, tags.begin(), tags.size())
        {
        }
        ~CallSite();
        CallSite(const CallSite&) = delete;
        CallSite& operator=(const CallSite&) = delete;

        bool shouldLog()
        {
            // The common path of a disabled statement: one flag, one answer.
            if (mCached.load(std::memory_order_acquire))
            {
                return mCachedDecision;
            }
            return Log::isCallSiteEnabled(*this);
        }

        const ELevel mLevel;
        const char* const mFile;
        const int mLine;
        const std::type_info& mClassType;
        const char* const mFunction; // as the compiler gives it
        const char** mTags;
        const size_t mTagCount;
        const bool mOnce;
        const char* mLevelString;
        std::string mLocationString; // "<short path>(<line>)"
        std::string mFunctionString; // qualified name, e.g. "XeFoo::bar"
        std::string mTagString;      // "#" or "#A#B#"

        // Written only under the log mutex.
        std::atomic<bool> mCached{false};
        bool mCachedDecision = false;
    };

    // Base of all record sinks (the concrete ones come with the recorder
    // management). Record assembly reads the flags.
    class Recorder
    {
    public:
        Recorder();
        virtual ~Recorder();
        virtual void record(ELevel level, const std::string& message) = 0;
        virtual bool isEnabled() const;

        void setWithTags(bool show) { withTags = show; }
        void setWithLocation(bool show) { withLocation = show; }
        void setMultiLine(bool show) { multiLine = show; }

        bool wantsTime() const { return withTime; }
        bool wantsTags() const { return withTags; }
        bool wantsLevel() const { return withLevel; }
        bool wantsLocation() const { return withLocation; }
        bool wantsFunction() const { return withFunction; }
        bool wantsMultiline() const { return multiLine; }

    protected:
        // Which fields a record carries; an error record always carries its
        // location. Without multiLine, line breaks arrive escaped.
        bool withTime;
        bool withTags;
        bool withLevel;
        bool withLocation;
        bool withFunction;
        bool multiLine;
    };

    // Assembles the record for every enabled recorder and hands it over,
    // under the recorder lock.
    void dispatchRecord(const CallSite& site, const std::string& message);

    // Backslash -> "\\", line feed -> "\n", carriage return -> "\r".
    std::string escapeForSingleLine(const std::string& text);
    // Backslashes become slashes; keeps what follows the first "orrin/".
    std::string shortSourcePath(const std::string& path);
    // "%Y-%m-%dT%H:%M:%SZ" in UTC, or "time error".
    std::string utcTimestamp();

    // Function called with the text of every error record.
    typedef std::function<void(const std::string& message)> FatalFunction;
    void setFatalHook(const FatalFunction& hook);
    // Drops every cached decision, then replaces the settings by fresh ones
    // (recorders, rules and hook go with the old settings).
    void resetSettings();
    // Every call site decides again at its next execution.
    void invalidateCallSites();

    void attachRecorder(const std::shared_ptr<Recorder>& recorder);
    void detachRecorder(const std::shared_ptr<Recorder>& recorder);

    // The first attached recorder for which the test answers true, or empty.
    std::shared_ptr<Recorder> findFirstRecorder(const std::function<bool(const Recorder&)>& test);

    // The first attached recorder of kind T (or derived from it), or empty.
    template <typename T>
    std::shared_ptr<T> findRecorder()
    {
        return std::dynamic_pointer_cast<T>(findFirstRecorder(
            [](const Recorder& recorder) { return dynamic_cast<const T*>(&recorder) != nullptr; }));
    }

    // Replaces the log file recorder; an empty path just stops file logging.
    // A file that cannot be opened leaves no file recorder.
    void setLogFile(const std::string& filename);
    // The path of the log file recorder, or "" when there is none.
    std::string getLogFilePath();
    // Adds the standard error recorder unless one is attached already.
    void enableStderrOutput();
    // Replaces the line-buffer recorder; null just stops that output.
    void setLineBufferOutput(XeLineBuffer* buffer);

    // "ALL", "DEBUG", "INFO", "WARN", "ERROR", "NONE" in any letter case.
    // Any other name logs a warning and gives LEVEL_INFO.
    ELevel decodeLevel(std::string name);
    // Every call site decides again under the new default threshold.
    void setDefaultLogLevel(ELevel level);
    ELevel getDefaultLogLevel();
    // 0x04 standard error, 0x08 line buffer, 0x10 debugger; cached decisions
    // stay, since the mask only switches recorders.
    void setRecorderMask(uint32_t mask);
    // Applies a log settings map ("default-level", "log-always-flush",
    // "enabled-log-types-mask", "settings"); the rule maps and the once-only
    // counts are replaced.
    void applyLogSettings(const XeSD& config);
    // Fresh settings at the info level with the standard error (when asked)
    // and debugger recorders, then the log-control file of the two settings
    // directories, applied at once and watched from then on.
    void startLogging(const std::string& userDir, const std::string& appDir, bool logToStderr);

    // Text of the last error record.
    std::string getFatalMessage();

    // Ends the process: a write to an address that is never mapped hands the
    // process to crash reporting; should execution continue, it aborts.
    [[noreturn]] void crashAndLoop();

    // The message stream of one enabled statement; flush() delivers it.
    //
    // The stream is lent by a per-thread pool rather than built per record
    // (building one, with its locale, costs more than the rest of a record);
    // it comes back empty, in good state and with default formatting, so a
    // record reads exactly as it would from a fresh stream. A statement
    // logged while another one's message is being built gets a stream of its
    // own.
    class RecordStream
    {
    public:
        explicit RecordStream(const CallSite& site);
        ~RecordStream();
        RecordStream(const RecordStream&) = delete;
        RecordStream& operator=(const RecordStream&) = delete;

        std::ostream& stream() { return *mStream; }
        bool done() const { return mDone; }
        void flush()
        {
            mDone = true;
            Log::flushRecord(*mStream, mSite);
        }

    private:
        const CallSite& mSite;
        std::ostringstream* mStream;
        // Set when the pool could not lend a stream (the thread is ending).
        std::unique_ptr<std::ostringstream> mOwnStream;
        bool mDone = false;
    };

    // The message stream of an error statement, which ends the process once
    // its record has been delivered (or not written at all).
    class FatalRecord
    {
    public:
        explicit FatalRecord(CallSite& site) : mSite(site) {}
        std::ostream& stream() { return mStream; }
        [[noreturn]] void end();

    private:
        CallSite& mSite;
        std::ostringstream mStream;
    };
} // namespace XeError

// Statements outside a class that declares itself decide as NoClassInfo.
typedef XeError::NoClassInfo xe_log_class_type;

// Put in a class body so that its log statements carry its class name.
#define XE_LOG_CLASS(ClassName) typedef ClassName xe_log_class_type

#define XE_LOG_CALL_SITE_ARGS_(level, once, ...)                                         \
    (level), __FILE__, __LINE__, typeid(xe_log_class_type), __PRETTY_FUNCTION__, (once), \
        std::initializer_list<const char*>                                              \
    {                                                                                    \
        __VA_ARGS__                                                                      \
    }

// The switch keeps an "else" after the statement bound to the caller's "if".
#define XE_LOG_STATEMENT_(level, once, ...)                                                   \
    switch (0)                                                                                \
    case 0:                                                                                   \
    default:                                                                                  \
        if (static XeError::CallSite xe_call_site_(XE_LOG_CALL_SITE_ARGS_(level, once, __VA_ARGS__)); \
            !xe_call_site_.shouldLog())                                                       \
        {                                                                                     \
        }                                                                                     \
        else                                                                                  \
            for (XeError::RecordStream xe_record_(xe_call_site_); !xe_record_.done();         \
                 xe_record_.flush())                                                          \
                xe_record_.stream()

// Both loops never end normally: the compiler sees that control does not
// pass an error statement.
#define XE_LOG_FATAL_STATEMENT_(once, ...)                                                    \
    for (static XeError::CallSite xe_call_site_(                                              \
             XE_LOG_CALL_SITE_ARGS_(XeError::LEVEL_ERROR, once, __VA_ARGS__));;)             \
        for (XeError::FatalRecord xe_record_(xe_call_site_);; xe_record_.end())              \
            xe_record_.stream()

#define XE_DEBUGS(...) XE_LOG_STATEMENT_(XeError::LEVEL_DEBUG, false, __VA_ARGS__)
#define XE_INFOS(...) XE_LOG_STATEMENT_(XeError::LEVEL_INFO, false, __VA_ARGS__)
#define XE_WARNS(...) XE_LOG_STATEMENT_(XeError::LEVEL_WARN, false, __VA_ARGS__)
#define XE_ERRS(...) XE_LOG_FATAL_STATEMENT_(false, __VA_ARGS__)

#define XE_DEBUGS_ONCE(...) XE_LOG_STATEMENT_(XeError::LEVEL_DEBUG, true, __VA_ARGS__)
#define XE_INFOS_ONCE(...) XE_LOG_STATEMENT_(XeError::LEVEL_INFO, true, __VA_ARGS__)
#define XE_WARNS_ONCE(...) XE_LOG_STATEMENT_(XeError::LEVEL_WARN, true, __VA_ARGS__)
#define XE_ERRS_ONCE(...) XE_LOG_FATAL_STATEMENT_(true, __VA_ARGS__)

// Fatal assertion: when the condition is false, the error record
// "ASSERT (<condition text>)" ends the process.
#define XE_ASSERT(condition)                               \
    do                                                     \
    {                                                      \
        if (!(condition))                                  \
        {                                                  \
            XE_ERRS() << "ASSERT (" #condition ")";        \
        }                                                  \
    } while (0)
