// Log configuration: level names, the log settings map, the log-control file
// and the set-up of logging at start.

#include "logcontrolfile.h"

#include "xeerrorstate.h"
#include "xefile.h"
#include "xelogrecorders.h"
#include "xesd.h"
#include "xesdxmlparser.h"
#include "xestringutil.h"

#include <map>
#include <mutex>

namespace XeError
{
namespace
{
    typedef std::lock_guard<std::recursive_timed_mutex> LogMutexLock;
    typedef std::lock_guard<boost::fibers::recursive_mutex> RecorderLock;

    // Adds the string form of every entry of an array to the level map.
    void addRuleNames(LevelMap& levels, const XeSD& names, ELevel level)
    {
        if (!names.isArray())
        {
            return;
        }
        for (auto it = names.arrayBegin(); it != names.arrayEnd(); ++it)
        {
            levels[it->toString()] = level;
        }
    }

    void applyRules(SettingsConfig& settings, const XeSD& rules)
    {
        for (auto it = rules.arrayBegin(); it != rules.arrayEnd(); ++it)
        {
            const XeSD& rule = *it;
            if (!rule.isMap() || rule.size() == 0)
            {
                continue;
            }
            ELevel level = decodeLevel(rule.at("level").toString());
            addRuleNames(settings.functionLevels, rule.at("functions"), level);
            addRuleNames(settings.classLevels, rule.at("classes"), level);
            addRuleNames(settings.fileLevels, rule.at("files"), level);
            addRuleNames(settings.tagLevels, rule.at("tags"), level);
        }
    }

    // The one log-control file of the process, replaced when logging is
    // started again.
    LogControlFile* sLogControlFile = nullptr;
} // namespace

ELevel decodeLevel(std::string name)
{
    static const std::map<std::string, ELevel> sLevels = {
        {"ALL", LEVEL_DEBUG},  {"DEBUG", LEVEL_DEBUG}, {"INFO", LEVEL_INFO},
        {"WARN", LEVEL_WARN},  {"ERROR", LEVEL_ERROR}, {"NONE", LEVEL_NONE},
    };
    XeStringUtil::toUpper(name);
    auto found = sLevels.find(name);
    if (found == sLevels.end())
    {
        XE_WARNS() << "unrecognized logging level: '" << name << "'";
        return LEVEL_INFO;
    }
    return found->second;
}

void setDefaultLogLevel(ELevel level)
{
    LogState& state = LogState::instance();
    LogMutexLock lock(state.mLogMutex);
    invalidateCallSites();
    state.getSettings()->defaultLevel = level;
}

ELevel getDefaultLogLevel()
{
    LogState& state = LogState::instance();
    LogMutexLock lock(state.mLogMutex);
    return state.getSettings()->defaultLevel;
}

void setRecorderMask(uint32_t mask)
{
    SettingsConfigPtr settings = getSettings();
    RecorderLock lock(settings->recorderLock);
    settings->recorderMask = mask;
}

void applyLogSettings(const XeSD& config)
{
    LogState& state = LogState::instance();
    // Log statements on other threads decide under the log mutex, so the
    // rule maps are only changed while it is held.
    LogMutexLock lock(state.mLogMutex);
    invalidateCallSites();

    SettingsConfigPtr settings = getSettings();
    settings->functionLevels.clear();
    settings->classLevels.clear();
    settings->fileLevels.clear();
    settings->tagLevels.clear();
    settings->onceCounts.clear();

    setDefaultLogLevel(decodeLevel(config.at("default-level").toString()));
    {
        RecorderLock recorderLock(settings->recorderLock);
        if (config.hasKey("log-always-flush"))
        {
            settings->alwaysFlush = config.at("log-always-flush").toBoolean();
        }
        if (config.hasKey("enabled-log-types-mask"))
        {
            settings->recorderMask = static_cast<uint32_t>(config.at("enabled-log-types-mask").toInteger());
        }
    }
    const XeSD& rules = config.at("settings");
    if (rules.isArray())
    {
        applyRules(*settings, rules);
    }
    // A level warning written while the rules were half applied cached its
    // decision under them; every statement decides again under the result.
    invalidateCallSites();
}

void startLogging(const std::string& userDir, const std::string& appDir, bool logToStderr)
{
    resetSettings();
    setDefaultLogLevel(LEVEL_INFO);
    {
        SettingsConfigPtr settings = getSettings();
        LogMutexLock lock(LogState::instance().mLogMutex);
        RecorderLock recorderLock(settings->recorderLock);
        settings->alwaysFlush = true;
        settings->recorderMask = 0xFFFFFFFF;
        settings->timeFunction = utcTimestamp;
    }
    if (logToStderr)
    {
        enableStderrOutput();
    }
    attachRecorder(std::make_shared<RecordToWinDebug>());

    // A second start replaces the watcher of the first, so that one file
    // alone is applied.
    delete sLogControlFile;
    sLogControlFile = new LogControlFile(LogControlFile::locate(userDir, appDir));
    // Load at once, so that the rules hold for everything logged from here.
    sLogControlFile->reloadIfChanged();
    sLogControlFile->startWatching();
}
} // namespace XeError

std::string LogControlFile::locate(const std::string& userDir, const std::string& appDir)
{
    std::string devFile = userDir + "/logcontrol-dev.xml";
    xestat status{};
    if (XeFile::stat(devFile, &status) == 0)
    {
        return devFile;
    }
    return appDir + "/logcontrol.xml";
}

bool LogControlFile::loadFile()
{
    const std::string path = filename();
    xeifstream file(path);
    if (!file.is_open())
    {
        XE_WARNS() << path << " failed to open file; not changing configuration";
        return false;
    }

    XeSD configuration;
    XeSDXMLParser parser;
    if (parser.parse(file, configuration, -1) == XeSDParser::FAILED)
    {
        XE_WARNS() << path << " parcing error; not changing configuration";
        return false;
    }
    if (!configuration.toBoolean() || !configuration.isMap())
    {
        XE_WARNS() << path << " missing, ill-formed, or simply undefined content; not changing configuration";
        return false;
    }
    file.close();

    XeError::applyLogSettings(configuration);
    XE_INFOS("LogControlFile") << "logging reconfigured from " << path;
    return true;
}
