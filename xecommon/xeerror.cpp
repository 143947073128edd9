#include "xeerror.h"

#include "xeerrorstate.h"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

namespace XeError
{
namespace
{
    // An error statement waits this long for the log mutex before it gives up
    // its record: the process ends anyway, and the crash report wants the
    // fatal message, but a lock held forever must not keep a dying process
    // alive.
    constexpr std::chrono::seconds FATAL_LOCK_WAIT(10);

    const char* levelName(ELevel level)
    {
        switch (level)
        {
        case LEVEL_DEBUG:
            return "DEBUG";
        case LEVEL_INFO:
            return "INFO";
        case LEVEL_WARN:
            return "WARNING";
        case LEVEL_ERROR:
            return "ERROR";
        default:
            return "XXX";
        }
    }

    // Ordinary statements only try the log mutex and never block on logging;
    // an error statement waits, so that the fatal record is not lost to a
    // thread that happens to be logging at the same moment.
    std::unique_lock<std::recursive_timed_mutex> lockForLevel(ELevel level)
    {
        std::recursive_timed_mutex& mutex = LogState::instance().mLogMutex;
        if (level >= LEVEL_ERROR)
        {
            return std::unique_lock<std::recursive_timed_mutex>(mutex, FATAL_LOCK_WAIT);
        }
        return std::unique_lock<std::recursive_timed_mutex>(mutex, std::try_to_lock);
    }

    // GCC gives a function as "void ns::XeFoo::bar(int) const"; records and
    // function rules use the qualified name alone, "ns::XeFoo::bar". A log
    // statement inside a lambda reports its enclosing function.
    std::string qualifiedFunctionName(const char* pretty)
    {
        std::string text(pretty);
        size_t with = text.find(" [with ");
        if (with != std::string::npos)
        {
            text.erase(with);
        }

        size_t paramStart = std::string::npos;
        int angle = 0;
        for (size_t i = 0; i < text.size() && paramStart == std::string::npos; ++i)
        {
            if (text.compare(i, 8, "operator") == 0)
            {
                // Skip the operator's own symbol, which may hold '<', '>' or "()".
                size_t j = i + 8;
                if (text.compare(j, 2, "()") == 0)
                {
                    j += 2;
                }
                while (j < text.size() && text[j] != '(')
                {
                    ++j;
                }
                if (angle == 0)
                {
                    paramStart = j;
                }
                i = j;
                continue;
            }
            char c = text[i];
            if (c == '<')
            {
                ++angle;
            }
            else if (c == '>' && angle > 0)
            {
                --angle;
            }
            else if (c == '(' && angle == 0)
            {
                paramStart = i;
            }
        }
        if (paramStart == std::string::npos)
        {
            return text;
        }
        std::string name = text.substr(0, paramStart);

        // Drop the return type: everything up to the last space outside
        // template arguments, unless that space belongs to "operator ...".
        size_t nameStart = 0;
        angle = 0;
        for (size_t i = 0; i < name.size(); ++i)
        {
            if (name.compare(i, 8, "operator") == 0)
            {
                break;
            }
            char c = name[i];
            if (c == '<')
            {
                ++angle;
            }
            else if (c == '>' && angle > 0)
            {
                --angle;
            }
            else if (c == ' ' && angle == 0)
            {
                nameStart = i + 1;
            }
        }
        return name.substr(nameStart);
    }

    std::string functionKey(const CallSite& site, const std::string& className)
    {
        const std::string& function = site.mFunctionString;
        size_t colon = function.rfind(':');
        std::string key = colon == std::string::npos ? function : function.substr(colon + 1);
        if (site.mClassType != typeid(NoClassInfo))
        {
            key = className + "::" + key;
        }
        return key;
    }

    ELevel threshold(const SettingsConfig& settings, const CallSite& site)
    {
        const std::string className = Log::demangle(site.mClassType.name());
        auto it = settings.functionLevels.find(functionKey(site, className));
        if (it != settings.functionLevels.end())
        {
            return it->second;
        }
        it = settings.classLevels.find(className);
        if (it != settings.classLevels.end())
        {
            return it->second;
        }
        it = settings.fileLevels.find(shortSourcePath(site.mFile));
        if (it != settings.fileLevels.end())
        {
            return it->second;
        }
        bool matched = false;
        ELevel lowest = LEVEL_NONE;
        for (size_t i = 0; i < site.mTagCount; ++i)
        {
            it = settings.tagLevels.find(site.mTags[i]);
            if (it != settings.tagLevels.end())
            {
                lowest = matched ? std::min(lowest, it->second) : it->second;
                matched = true;
            }
        }
        return matched ? lowest : settings.defaultLevel;
    }

    // The once-only rule. Returns false when the record is to be discarded;
    // otherwise puts the prefix in front of the message.
    bool applyOnceRule(SettingsConfig& settings, std::string& message)
    {
        auto found = settings.onceCounts.find(message);
        if (found == settings.onceCounts.end())
        {
            settings.onceCounts.emplace(message, 1);
            message.insert(0, "ONCE: ");
            return true;
        }
        uint32_t seen = ++found->second;
        if (seen == 10 || seen == 50 || seen % 100 == 0)
        {
            message.insert(0, "ONCE (" + std::to_string(seen) + "th time seen): ");
            return true;
        }
        return false;
    }

    // Appends the text with backslash, line feed and carriage return written
    // as escapes; the runs between them are copied whole.
    void appendEscaped(std::string& out, std::string_view text)
    {
        static constexpr auto sEscaped = []
        {
            std::array<bool, 256> table{};
            table[static_cast<unsigned char>('\\')] = true;
            table['\n'] = true;
            table['\r'] = true;
            return table;
        }();
        size_t run = 0;
        for (size_t i = 0; i < text.size(); ++i)
        {
            const char c = text[i];
            if (!sEscaped[static_cast<unsigned char>(c)])
            {
                continue;
            }
            out.append(text, run, i - run);
            out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : "\\r";
            run = i + 1;
        }
        out.append(text, run, text.size() - run);
    }

    // Assembles the record for every enabled recorder of the settings and
    // hands it over, under the recorder lock.
    void deliverRecord(SettingsConfig& settings, const CallSite& site, std::string_view message)
    {
        std::lock_guard<boost::fibers::recursive_mutex> lock(settings.recorderLock);
        std::string text;
        for (const RecorderPtr& recorder : settings.recorders)
        {
            if (!recorder->isEnabled())
            {
                continue;
            }
            text.clear();
            text.reserve(site.mTagString.size() + site.mLocationString.size() + site.mFunctionString.size() +
                         message.size() + 48);
            if (recorder->wantsTime() && settings.timeFunction)
            {
                text += settings.timeFunction();
            }
            text += ' ';
            if (recorder->wantsLevel())
            {
                text += site.mLevelString;
            }
            text += ' ';
            if (recorder->wantsTags())
            {
                text += site.mTagString;
            }
            text += ' ';
            if (recorder->wantsLocation() || site.mLevel == LEVEL_ERROR)
            {
                text += site.mLocationString;
            }
            text += ' ';
            if (recorder->wantsFunction())
            {
                text += site.mFunctionString;
            }
            text += " : ";
            if (recorder->wantsMultiline())
            {
                text += message;
            }
            else
            {
                appendEscaped(text, message);
            }
            recorder->record(site.mLevel, text);
        }
    }

    // Streams lent to the records of one thread, one per record being built
    // at the same time (a message whose building logs needs a second).
    class StreamPool
    {
    public:
        ~StreamPool();

        std::ostringstream* lend()
        {
            if (mLent == mStreams.size())
            {
                mStreams.push_back(std::make_unique<std::ostringstream>());
            }
            std::ostringstream* stream = mStreams[mLent++].get();
            // As a fresh stream starts: empty, good, default formatting.
            stream->str(mEmpty); // from a const string: keeps the buffer
            stream->clear();
            stream->flags(std::ios_base::skipws | std::ios_base::dec);
            stream->precision(6);
            stream->width(0);
            stream->fill(stream->widen(' '));
            return stream;
        }

        void giveBack(std::ostringstream* stream)
        {
            --mLent;
            if (stream->view().size() > MAX_KEPT_BUFFER)
            {
                // An occasional huge record should not pin its memory.
                stream->str(std::string());
            }
        }

    private:
        static constexpr size_t MAX_KEPT_BUFFER = 16384;
        const std::string mEmpty;
        std::vector<std::unique_ptr<std::ostringstream>> mStreams;
        size_t mLent = 0;
    };

    // Set once the thread's pool is destroyed: statements run by later
    // destructors of the ending thread build their own streams.
    thread_local bool tStreamPoolGone = false;
    thread_local StreamPool tStreamPool;

    StreamPool::~StreamPool()
    {
        tStreamPoolGone = true;
    }
} // namespace

// ---------------------------------------------------------------------------
// Call sites

CallSite::CallSite(ELevel level, const char* file, int line, const std::type_info& classType,
                   const char* function, bool once, const char* const* tags, size_t tagCount)
    : mLevel(level),
      mFile(file),
      mLine(line),
      mClassType(classType),
      mFunction(function),
      mTags(new const char*[tagCount ? tagCount : 1]),
      mTagCount(tagCount),
      mOnce(once),
      mLevelString(levelName(level))
{
    std::ostringstream location;
    location << shortSourcePath(file) << '(' << line << ')';
    mLocationString = location.str();
    mFunctionString = qualifiedFunctionName(function);

    mTagString.assign(1, '#');
    for (size_t i = 0; i < tagCount; ++i)
    {
        if (std::strchr(tags[i], ' '))
        {
            XE_ERRS() << "Space is not allowed in a log tag at " << mLocationString;
        }
        mTags[i] = tags[i];
        mTagString += tags[i];
        mTagString += "#";
    }
}

CallSite::~CallSite()
{
    // Call sites die at exit while the state lives on: take this one off the
    // list so that a later invalidation never touches it.
    if (mCached.load(std::memory_order_acquire))
    {
        LogState& state = LogState::instance();
        std::lock_guard<std::recursive_timed_mutex> lock(state.mLogMutex);
        auto& sites = state.mCallSites;
        sites.erase(std::remove(sites.begin(), sites.end(), this), sites.end());
    }
    delete[] mTags;
}

// ---------------------------------------------------------------------------
// Deciding and flushing

bool Log::isCallSiteEnabled(CallSite& site)
{
    auto lock = lockForLevel(site.mLevel);
    if (!lock.owns_lock())
    {
        return false;
    }
    LogState& state = LogState::instance();
    SettingsConfigPtr settings = state.getSettings();
    settings->decisionCount.fetch_add(1, std::memory_order_relaxed);

    bool enabled = site.mLevel >= threshold(*settings, site);
    if (!site.mCached.load(std::memory_order_relaxed))
    {
        state.mCallSites.push_back(&site);
    }
    site.mCachedDecision = enabled;
    site.mCached.store(true, std::memory_order_release);
    return enabled;
}

void Log::flushRecord(std::ostringstream& out, const CallSite& site)
{
    auto lock = lockForLevel(site.mLevel);
    if (!lock.owns_lock())
    {
        return;
    }
    LogState& state = LogState::instance();
    SettingsConfigPtr settings = state.getSettings();
    if (!site.mOnce && site.mLevel != LEVEL_ERROR)
    {
        // The common record goes out as it stands, without a copy.
        deliverRecord(*settings, site, out.view());
        return;
    }
    std::string message = out.str();

    if (site.mOnce && !applyOnceRule(*settings, message))
    {
        return;
    }
    deliverRecord(*settings, site, message);

    if (site.mLevel == LEVEL_ERROR)
    {
        state.mFatalMessage = message;
        if (settings->fatalHook)
        {
            settings->fatalHook(message);
        }
    }
}

std::string Log::demangle(const char* name)
{
    // GCC's type names are mangled; the readable name is the class name.
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = (status == 0 && readable) ? readable : name;
    std::free(readable);
    for (const char* prefix : {"class ", "struct "})
    {
        if (result.rfind(prefix, 0) == 0)
        {
            return result.substr(std::strlen(prefix));
        }
    }
    return result;
}

void dispatchRecord(const CallSite& site, const std::string& message)
{
    deliverRecord(*getSettings(), site, message);
}

// ---------------------------------------------------------------------------
// Recorders

Recorder::Recorder()
    : withTime(true),
      withTags(true),
      withLevel(true),
      withLocation(true),
      withFunction(true),
      multiLine(false)
{
}

Recorder::~Recorder() = default;

bool Recorder::isEnabled() const
{
    return true;
}

void attachRecorder(const std::shared_ptr<Recorder>& recorder)
{
    if (!recorder)
    {
        return;
    }
    SettingsConfigPtr settings = getSettings();
    std::lock_guard<boost::fibers::recursive_mutex> lock(settings->recorderLock);
    settings->recorders.push_back(recorder);
}

void detachRecorder(const std::shared_ptr<Recorder>& recorder)
{
    if (!recorder)
    {
        return;
    }
    SettingsConfigPtr settings = getSettings();
    std::lock_guard<boost::fibers::recursive_mutex> lock(settings->recorderLock);
    Recorders& list = settings->recorders;
    list.erase(std::remove(list.begin(), list.end(), recorder), list.end());
}

// ---------------------------------------------------------------------------
// Text helpers

std::string escapeForSingleLine(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    appendEscaped(result, text);
    return result;
}

std::string shortSourcePath(const std::string& path)
{
    std::string result(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    static const std::string marker("orrin/");
    size_t found = result.find(marker);
    if (found != std::string::npos)
    {
        result.erase(0, found + marker.size());
    }
    return result;
}

std::string utcTimestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    char buffer[64];
    if (!gmtime_r(&now, &utc) || std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
    {
        return "time error";
    }
    return buffer;
}

// ---------------------------------------------------------------------------
// Settings operations

void setFatalHook(const FatalFunction& hook)
{
    LogState& state = LogState::instance();
    std::lock_guard<std::recursive_timed_mutex> lock(state.mLogMutex);
    state.getSettings()->fatalHook = hook;
}

void resetSettings()
{
    invalidateCallSites();
    LogState::instance().setSettings(new SettingsConfig());
}

void invalidateCallSites()
{
    LogState& state = LogState::instance();
    std::lock_guard<std::recursive_timed_mutex> lock(state.mLogMutex);
    for (CallSite* site : state.mCallSites)
    {
        site->mCached.store(false, std::memory_order_release);
    }
    state.mCallSites.clear();
}

std::string getFatalMessage()
{
    LogState& state = LogState::instance();
    std::lock_guard<std::recursive_timed_mutex> lock(state.mLogMutex);
    return state.mFatalMessage;
}

[[noreturn]] void crashAndLoop()
{
    // The address is never mapped: the fault hands the process to crash
    // reporting with the fatal message already stored. Read through a
    // volatile so the compiler neither warns about nor removes the write.
    static volatile uintptr_t sNeverMapped = 0xDEADBEEFDEADBEEFull;
    *reinterpret_cast<volatile char*>(sNeverMapped) = 0;
    // A fatal error must never look like a normal exit.
    std::abort();
}

void FatalRecord::end()
{
    if (mSite.shouldLog())
    {
        Log::flushRecord(mStream, mSite);
    }
    crashAndLoop();
}

RecordStream::RecordStream(const CallSite& site) : mSite(site)
{
    if (tStreamPoolGone)
    {
        mOwnStream = std::make_unique<std::ostringstream>();
        mStream = mOwnStream.get();
    }
    else
    {
        mStream = tStreamPool.lend();
    }
}

RecordStream::~RecordStream()
{
    if (!mOwnStream)
    {
        tStreamPool.giveBack(mStream);
    }
}

// ---------------------------------------------------------------------------
// State

SettingsConfig::SettingsConfig() = default;
SettingsConfig::~SettingsConfig() = default;

LogState::LogState() : mSettings(new SettingsConfig()) {}

LogState& LogState::instance()
{
    // Never destroyed: statements run during static destruction still log.
    static LogState* sState = new LogState();
    return *sState;
}

SettingsConfigPtr LogState::getSettings()
{
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    return mSettings;
}

void LogState::setSettings(const SettingsConfigPtr& settings)
{
    SettingsConfigPtr old;
    {
        std::lock_guard<std::mutex> lock(mSettingsMutex);
        old = mSettings;
        mSettings = settings;
    }
    // The old settings are released outside the lock: their recorders'
    // destructors may log.
}
} // namespace XeError
