#include "xelogrecorders.h"

#include "xeerrorstate.h"
#include "xelinebuffer.h"

#include <cstdio>
#include <cstdlib>
#include <ios>
#include <mutex>
#include <ostream>

namespace XeError
{
namespace platform
{
    // Whether standard error is a terminal (xelogrecorders_linux.cpp).
    bool stderrIsTerminal();
} // namespace platform

namespace
{
    constexpr uint32_t MASK_STDERR = 0x04;
    constexpr uint32_t MASK_LINE_BUFFER = 0x08;
    constexpr uint32_t MASK_DEBUGGER = 0x10;

    bool maskAllows(uint32_t bit)
    {
        return (getSettings()->recorderMask & bit) != 0;
    }

    // The 256-colour sequences of the levels, fixed for the process at the
    // first coloured record; the variables' text is taken as it is.
    struct AnsiColors
    {
        std::string error;
        std::string warn;
        std::string info;
        std::string debug;
    };

    std::string colorSequence(const char* variable, const char* fallback)
    {
        const char* code = std::getenv(variable);
        return std::string("\033[38;5;") + (code ? code : fallback) + "m";
    }

    const AnsiColors& ansiColors()
    {
        static const AnsiColors sColors{colorSequence("XE_ANSI_ERROR_COLOR_CODE", "160"),
                                        colorSequence("XE_ANSI_WARN_COLOR_CODE", "11"),
                                        colorSequence("XE_ANSI_INFO_COLOR_CODE", "14"),
                                        colorSequence("XE_ANSI_DEBUG_COLOR_CODE", "7")};
        return sColors;
    }

    const std::string& colorFor(ELevel level)
    {
        const AnsiColors& colors = ansiColors();
        switch (level)
        {
        case LEVEL_ERROR:
            return colors.error;
        case LEVEL_WARN:
            return colors.warn;
        case LEVEL_INFO:
            return colors.info;
        default:
            return colors.debug;
        }
    }

    // Removes the first recorder of kind T, if any.
    template <typename T>
    void detachFirst(SettingsConfig& settings)
    {
        std::lock_guard<boost::fibers::recursive_mutex> lock(settings.recorderLock);
        Recorders& list = settings.recorders;
        for (auto it = list.begin(); it != list.end(); ++it)
        {
            if (dynamic_cast<T*>(it->get()))
            {
                list.erase(it);
                return;
            }
        }
    }
} // namespace

// ---------------------------------------------------------------------------
// RecordToFile

RecordToFile::RecordToFile(const std::string& filename) : mFilename(filename)
{
    mFile.open(filename, std::ios_base::out | std::ios_base::app);
    if (!mFile.good())
    {
        XE_INFOS() << "Error setting log file to " << filename;
        return;
    }
    if (!getSettings()->alwaysFlush)
    {
        // Heavy logging should not pay for keeping C and C++ output in step;
        // this is process-wide and stays so.
        std::ios_base::sync_with_stdio(false);
    }
}

RecordToFile::~RecordToFile() = default;

void RecordToFile::record(ELevel, const std::string& message)
{
    // Written as raw characters: the record is already formatted, and the
    // formatted insertion's checks cost more than the copy.
    mFile.write(message.data(), static_cast<std::streamsize>(message.size()));
    mFile.put('\n');
    if (getSettings()->alwaysFlush)
    {
        // Nothing of a record is lost if the process dies right after it.
        mFile.flush();
    }
}

// ---------------------------------------------------------------------------
// RecordToStderr

RecordToStderr::RecordToStderr()
    : mUseAnsi(platform::stderrIsTerminal() && std::getenv("XE_NO_ANSI_COLOR") == nullptr)
{
    multiLine = true;
}

bool RecordToStderr::isEnabled() const
{
    return maskAllows(MASK_STDERR);
}

void RecordToStderr::record(ELevel level, const std::string& message)
{
    if (mUseAnsi)
    {
        // The line end comes before the reset, so the next line starts clean.
        std::fprintf(stderr, "%s%s\n%s", colorFor(level).c_str(), message.c_str(), "\033[0m");
    }
    else
    {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

// ---------------------------------------------------------------------------
// RecordToFixedBuffer

RecordToFixedBuffer::RecordToFixedBuffer(XeLineBuffer* buffer) : mBuffer(buffer)
{
    withTags = false;
    multiLine = true;
}

bool RecordToFixedBuffer::isEnabled() const
{
    return maskAllows(MASK_LINE_BUFFER);
}

void RecordToFixedBuffer::record(ELevel, const std::string& message)
{
    mBuffer->appendLine(message);
}

// ---------------------------------------------------------------------------
// RecordToWinDebug

RecordToWinDebug::RecordToWinDebug()
{
    withTags = false;
    withLocation = false;
    multiLine = true;

    static std::once_flag sNoticeGiven;
    std::call_once(sNoticeGiven, [] {
        XE_INFOS("Logging") << "No debugger output channel on this platform; "
                               "debugger log records are dropped";
    });
}

bool RecordToWinDebug::isEnabled() const
{
    return maskAllows(MASK_DEBUGGER);
}

void RecordToWinDebug::record(ELevel, const std::string&)
{
    // No debugger channel to write to here (see the class comment).
}

// ---------------------------------------------------------------------------
// Recorder management

std::shared_ptr<Recorder> findFirstRecorder(const std::function<bool(const Recorder&)>& test)
{
    SettingsConfigPtr settings = getSettings();
    std::lock_guard<boost::fibers::recursive_mutex> lock(settings->recorderLock);
    for (const RecorderPtr& recorder : settings->recorders)
    {
        if (test(*recorder))
        {
            return recorder;
        }
    }
    return RecorderPtr();
}

void setLogFile(const std::string& filename)
{
    detachFirst<RecordToFile>(*getSettings());
    if (filename.empty())
    {
        return;
    }
    // Built outside the recorder lock: a failure to open is itself logged.
    auto recorder = std::make_shared<RecordToFile>(filename);
    if (recorder->okay())
    {
        attachRecorder(recorder);
    }
}

std::string getLogFilePath()
{
    std::shared_ptr<RecordToFile> recorder = findRecorder<RecordToFile>();
    return recorder ? recorder->getFilename() : std::string();
}

void enableStderrOutput()
{
    SettingsConfigPtr settings = getSettings();
    std::lock_guard<boost::fibers::recursive_mutex> lock(settings->recorderLock);
    if (!findRecorder<RecordToStderr>())
    {
        attachRecorder(std::make_shared<RecordToStderr>());
    }
}

void setLineBufferOutput(XeLineBuffer* buffer)
{
    SettingsConfigPtr settings = getSettings();
    std::lock_guard<boost::fibers::recursive_mutex> lock(settings->recorderLock);
    detachFirst<RecordToFixedBuffer>(*settings);
    if (buffer)
    {
        attachRecorder(std::make_shared<RecordToFixedBuffer>(buffer));
    }
}
} // namespace XeError
