#include "logcontrolfile.h"

#include "xeerrorstate.h"
#include "xelogcapture.h"
#include "xetesttempdir.h"
#include "xelogrecorders.h"
#include "xesd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Classes whose log statements the rules below aim at; outside the anonymous
// namespace so that their log class names are plain.
class LogControlLoudWidget
{
public:
    XE_LOG_CLASS(LogControlLoudWidget);
    static void speak() { XE_INFOS() << "widget info"; }
    static void whisper() { XE_DEBUGS() << "widget debug"; }
};

class LogControlQuietGadget
{
public:
    XE_LOG_CLASS(LogControlQuietGadget);
    static void speak() { XE_INFOS() << "gadget info"; }
};

namespace
{

void sayOnce()
{
    XE_INFOS_ONCE() << "said once";
}

void defaultDebug()
{
    XE_DEBUGS() << "plain debug";
}

bool eventually(const std::function<bool()>& action, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (action())
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

XeSD strings(std::initializer_list<const char*> names)
{
    XeSD array = XeSD::newArray();
    for (const char* name : names)
    {
        array.pushBack(XeSD(name));
    }
    return array;
}

XeSD rule(const char* level, const char* key, XeSD names)
{
    XeSD map = XeSD::newMap();
    map["level"] = XeSD(level);
    map[key] = names;
    return map;
}

class LogControl : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        ASSERT_TRUE(mDir.create("logcontrolfile"));
    }
    void TearDown() override
    {
        LogCaptureTest::TearDown();
        mDir.remove();
    }

    std::string path(const std::string& name) const { return mDir.path(name); }

    static void writeFile(const std::string& file, const std::string& text, long mtime = 0)
    {
        {
            std::ofstream out(file);
            out << text;
        }
        if (mtime)
        {
            timespec times[2] = {{mtime, 0}, {mtime, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
    }

    static std::string xml(const std::string& mapBody)
    {
        return "<?xml version=\"1.0\" ?>\n<xesd><map>" + mapBody + "</map></xesd>\n";
    }

    int countMessage(const std::string& text) const
    {
        int n = 0;
        for (const std::string& message : messages())
        {
            n += message == text ? 1 : 0;
        }
        return n;
    }

    TempTestDir mDir;
};

TEST_F(LogControl, LevelNamesInAnyCase)
{
    struct Case
    {
        const char* name;
        XeError::ELevel level;
        const char* warning; // expected warning, if any
    };
    const Case cases[] = {
        {"ALL", XeError::LEVEL_DEBUG, nullptr},
        {"debug", XeError::LEVEL_DEBUG, nullptr},
        {"Info", XeError::LEVEL_INFO, nullptr},
        {"warn", XeError::LEVEL_WARN, nullptr},
        {"ERROR", XeError::LEVEL_ERROR, nullptr},
        {"none", XeError::LEVEL_NONE, nullptr},
        {"WARNING", XeError::LEVEL_INFO, "unrecognized logging level: 'WARNING'"},
        {"verbose", XeError::LEVEL_INFO, "unrecognized logging level: 'VERBOSE'"},
        {"", XeError::LEVEL_INFO, "unrecognized logging level: ''"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mCapture->mRecords.clear();
        EXPECT_EQ(XeError::decodeLevel(c.name), c.level);
        if (c.warning)
        {
            ASSERT_EQ(messages().size(), 1u);
            EXPECT_EQ(messages()[0], c.warning);
            EXPECT_EQ(mCapture->mRecords[0].first, XeError::LEVEL_WARN);
        }
        else
        {
            EXPECT_TRUE(messages().empty());
        }
    }
}

TEST_F(LogControl, DefaultLevelChangeMakesStatementsDecideAgain)
{
    defaultDebug();
    XeError::setDefaultLogLevel(XeError::LEVEL_WARN);
    EXPECT_EQ(XeError::getDefaultLogLevel(), XeError::LEVEL_WARN);
    defaultDebug();
    XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
    defaultDebug();
    EXPECT_EQ(countMessage("plain debug"), 2);
}

TEST_F(LogControl, AppliedMapSetsLevelsFlushAndMask)
{
    settings().alwaysFlush = true;
    settings().recorderMask = 0xFF;

    XeSD config = XeSD::newMap();
    config["default-level"] = XeSD("warn");
    config["log-always-flush"] = XeSD(false);
    config["enabled-log-types-mask"] = XeSD(XeSD::Integer(0x0C));
    XeError::applyLogSettings(config);

    EXPECT_EQ(XeError::getDefaultLogLevel(), XeError::LEVEL_WARN);
    EXPECT_FALSE(settings().alwaysFlush);
    EXPECT_EQ(settings().recorderMask, 0x0Cu);

    // Keys that are absent leave flush and mask as they were.
    XeSD levelOnly = XeSD::newMap();
    levelOnly["default-level"] = XeSD("DEBUG");
    XeError::applyLogSettings(levelOnly);
    EXPECT_EQ(XeError::getDefaultLogLevel(), XeError::LEVEL_DEBUG);
    EXPECT_FALSE(settings().alwaysFlush);
    EXPECT_EQ(settings().recorderMask, 0x0Cu);

    // No "default-level" at all: a warning, and info.
    mCapture->mRecords.clear();
    XeError::applyLogSettings(XeSD::newMap());
    EXPECT_EQ(XeError::getDefaultLogLevel(), XeError::LEVEL_INFO);
    EXPECT_EQ(countMessage("unrecognized logging level: ''"), 1);
}

TEST_F(LogControl, RulesFillTheLevelMapsAndTheLaterRuleWins)
{
    XeSD config = XeSD::newMap();
    config["default-level"] = XeSD("DEBUG");
    XeSD rules = XeSD::newArray();
    rules.pushBack(rule("NONE", "classes", strings({"LogControlLoudWidget", "LogControlQuietGadget"})));
    rules.pushBack(rule("INFO", "classes", strings({"LogControlLoudWidget"})));
    rules.pushBack(rule("error", "functions", strings({"LogControlLoudWidget::whisper"})));
    rules.pushBack(rule("WARN", "files", strings({"xecommon/xefile.cpp"})));
    XeSD numbered = rule("DEBUG", "tags", strings({"Net"}));
    numbered["tags"].pushBack(XeSD(XeSD::Integer(42)));
    rules.pushBack(numbered);
    // Skipped silently: not a map, an empty map, a list that is not an array.
    rules.pushBack(XeSD("not a rule"));
    rules.pushBack(XeSD::newMap());
    rules.pushBack(rule("NONE", "classes", XeSD("LogControlLoudWidget")));
    config["settings"] = rules;

    mCapture->mRecords.clear();
    XeError::applyLogSettings(config);
    EXPECT_TRUE(messages().empty());

    const XeError::SettingsConfig& s = settings();
    EXPECT_EQ(s.classLevels, (XeError::LevelMap{{"LogControlLoudWidget", XeError::LEVEL_INFO},
                                                {"LogControlQuietGadget", XeError::LEVEL_NONE}}));
    EXPECT_EQ(s.functionLevels, (XeError::LevelMap{{"LogControlLoudWidget::whisper", XeError::LEVEL_ERROR}}));
    EXPECT_EQ(s.fileLevels, (XeError::LevelMap{{"xecommon/xefile.cpp", XeError::LEVEL_WARN}}));
    EXPECT_EQ(s.tagLevels, (XeError::LevelMap{{"Net", XeError::LEVEL_DEBUG}, {"42", XeError::LEVEL_DEBUG}}));

    LogControlLoudWidget::speak();
    LogControlLoudWidget::whisper();
    LogControlQuietGadget::speak();
    EXPECT_EQ(messages(), std::vector<std::string>{"widget info"});

    // A new map replaces every rule.
    XeError::applyLogSettings(XeSD::newMap());
    EXPECT_TRUE(settings().classLevels.empty());
    mCapture->mRecords.clear();
    LogControlQuietGadget::speak();
    EXPECT_EQ(messages(), std::vector<std::string>{"gadget info"});
}

TEST_F(LogControl, OnceOnlyCountingRestartsAfterApplying)
{
    sayOnce();
    sayOnce();
    XeSD config = XeSD::newMap();
    config["default-level"] = XeSD("DEBUG");
    XeError::applyLogSettings(config);
    sayOnce();
    EXPECT_EQ(countMessage("ONCE: said once"), 2);
    EXPECT_EQ(countMessage("said once"), 0);
}

TEST_F(LogControl, LocatePrefersTheUserDevelopmentFile)
{
    const std::string user = path("user");
    const std::string app = path("app");
    fs::create_directories(user);
    fs::create_directories(app);
    EXPECT_EQ(LogControlFile::locate(user, app), app + "/logcontrol.xml");
    writeFile(user + "/logcontrol-dev.xml", "");
    EXPECT_EQ(LogControlFile::locate(user, app), user + "/logcontrol-dev.xml");
}

TEST_F(LogControl, BadFilesChangeNothing)
{
    struct Case
    {
        const char* what;
        const char* content; // null: no file
        const char* warning;
    };
    const Case cases[] = {
        {"missing", nullptr, " failed to open file; not changing configuration"},
        {"not XML", "<xesd><map><key>default-level</key><string>WARN</string></xesd>",
         " parcing error; not changing configuration"},
        {"empty map", "<xesd><map /></xesd>",
         " missing, ill-formed, or simply undefined content; not changing configuration"},
        {"not a map", "<xesd><string>WARN</string></xesd>",
         " missing, ill-formed, or simply undefined content; not changing configuration"},
        {"no root", "<other />", " missing, ill-formed, or simply undefined content; not changing configuration"},
    };
    settings().classLevels["LogControlQuietGadget"] = XeError::LEVEL_NONE;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string file = path("logcontrol.xml");
        fs::remove(file);
        if (c.content)
        {
            writeFile(file, c.content);
        }
        mCapture->mRecords.clear();
        LogControlFile control(file);
        EXPECT_FALSE(control.loadFile());
        EXPECT_EQ(countMessage(file + c.warning), 1);
        EXPECT_EQ(XeError::getDefaultLogLevel(), XeError::LEVEL_DEBUG);
        EXPECT_EQ(settings().classLevels.size(), 1u);
    }
}

TEST_F(LogControl, GoodFileIsAppliedAndAnnounced)
{
    const std::string file = path("logcontrol.xml");
    writeFile(file, xml("<key>default-level</key><string>info</string>"
                        "<key>settings</key><array><map><key>level</key><string>DEBUG</string>"
                        "<key>classes</key><array><string>LogControlLoudWidget</string></array></map></array>"));
    LogControlFile control(file);
    EXPECT_TRUE(control.loadFile());
    EXPECT_EQ(XeError::getDefaultLogLevel(), XeError::LEVEL_INFO);
    EXPECT_EQ(settings().classLevels.at("LogControlLoudWidget"), XeError::LEVEL_DEBUG);

    // The announcement is an info record of class LogControlFile tagged so.
    std::string announced;
    for (const auto& record : mCapture->mRecords)
    {
        if (messageOf(record.second) == "logging reconfigured from " + file)
        {
            announced = record.second;
        }
    }
    EXPECT_NE(announced.find("INFO #LogControlFile# "), std::string::npos) << announced;
    EXPECT_NE(announced.find("LogControlFile::loadFile"), std::string::npos) << announced;
}

TEST_F(LogControl, ZeroMaskFromTheFileLeavesTheLogFileWriting)
{
    const std::string log = path("viewer.log");
    XeError::setLogFile(log);
    XeError::enableStderrOutput();
    auto debugger = std::make_shared<XeError::RecordToWinDebug>();
    XeError::attachRecorder(debugger);

    const std::string file = path("logcontrol.xml");
    writeFile(file, xml("<key>default-level</key><string>INFO</string>"
                        "<key>enabled-log-types-mask</key><integer>0</integer>"));
    LogControlFile control(file);
    ASSERT_TRUE(control.loadFile());
    XE_INFOS() << "still in the file";

    EXPECT_FALSE(XeError::findRecorder<XeError::RecordToStderr>()->isEnabled());
    EXPECT_FALSE(debugger->isEnabled());
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find(" : still in the file\n"), std::string::npos) << all;
    XeError::setLogFile("");
}

TEST_F(LogControl, WatchedFileAppliesEditsWithinAPeriod)
{
    const std::string file = path("logcontrol.xml");
    writeFile(file, xml("<key>default-level</key><string>INFO</string>"), 1000);
    LogControlFile control(file, 0.05f);
    ASSERT_TRUE(control.reloadIfChanged());
    control.startWatching();

    writeFile(file, xml("<key>default-level</key><string>INFO</string>"
                        "<key>enabled-log-types-mask</key><integer>8</integer>"), 2000);
    EXPECT_TRUE(eventually([&] {
        XeEventTimer::updateClass();
        return countMessage("logging reconfigured from " + file) == 2;
    }));
    EXPECT_EQ(settings().recorderMask, 8u);
}

TEST_F(LogControl, DefaultFileOfTheApplicationLoads)
{
    const fs::path root = fs::path(XE_TEST_DATA_DIR).parent_path().parent_path().parent_path();
    LogControlFile control((root / "app_settings" / "logcontrol.xml").string());
    EXPECT_TRUE(control.loadFile());
    EXPECT_EQ(XeError::getDefaultLogLevel(), XeError::LEVEL_INFO);
    EXPECT_TRUE(settings().alwaysFlush);
}

// A user folder with the development file and an application folder with
// the default file.
class StartLogging : public LogControl
{
protected:
    void SetUp() override
    {
        LogControl::SetUp();
        user = path("user");
        app = path("app");
        fs::create_directories(user);
        fs::create_directories(app);
        devFile = user + "/logcontrol-dev.xml";
        appFile = app + "/logcontrol.xml";
    }

    std::string user;
    std::string app;
    std::string devFile;
    std::string appFile;
};

TEST_F(StartLogging, SetsUpFreshSettingsAndTheDevelopmentFileWins)
{
    writeFile(appFile, xml("<key>default-level</key><string>DEBUG</string>"), 1000);
    writeFile(devFile, xml("<key>default-level</key><string>WARN</string>"
                           "<key>log-always-flush</key><boolean>false</boolean>"),
              1000);
    settings().timeFunction = nullptr;

    XeError::startLogging(user, app, false);

    // Fresh settings: the test's recorder went with the old ones.
    XeError::SettingsConfig& s = settings();
    EXPECT_EQ(XeError::findRecorder<CaptureRecorder>(), nullptr);
    EXPECT_EQ(XeError::findRecorder<XeError::RecordToStderr>(), nullptr);
    EXPECT_NE(XeError::findRecorder<XeError::RecordToWinDebug>(), nullptr);
    EXPECT_EQ(s.timeFunction, &XeError::utcTimestamp);
    EXPECT_EQ(s.recorderMask, 0xFFFFFFFFu);
    EXPECT_EQ(XeError::getDefaultLogLevel(), XeError::LEVEL_WARN);
    EXPECT_FALSE(s.alwaysFlush);

    // A second start replaces the watcher of the first.
    auto watchers = [] {
        int n = 0;
        for (XeEventTimer& timer : XeEventTimer::instanceSnapshot())
        {
            n += dynamic_cast<LiveFileEventTimer*>(&timer) ? 1 : 0;
        }
        return n;
    };
    const int afterFirst = watchers();
    EXPECT_GE(afterFirst, 1);
    XeError::startLogging(user, app, true);
    EXPECT_NE(XeError::findRecorder<XeError::RecordToStderr>(), nullptr);
    EXPECT_EQ(watchers(), afterFirst);
}

TEST_F(StartLogging, OnlyTheDevelopmentFileIsReloaded)
{
    writeFile(appFile, xml("<key>default-level</key><string>DEBUG</string>"), 1000);
    writeFile(devFile, xml("<key>default-level</key><string>WARN</string>"), 1000);

    XeError::startLogging(user, app, false);
    auto capture = std::make_shared<CaptureRecorder>();
    XeError::attachRecorder(capture);
    auto reloadedFrom = [&](const std::string& file) {
        for (const std::string& text : capture->texts())
        {
            if (messageOf(text) == "logging reconfigured from " + file)
            {
                return true;
            }
        }
        return false;
    };

    // The live file checks every 5 seconds.
    writeFile(appFile, xml("<key>default-level</key><string>NONE</string>"), 3000);
    writeFile(devFile, xml("<key>default-level</key><string>INFO</string>"
                           "<key>enabled-log-types-mask</key><integer>8</integer>"), 2000);
    EXPECT_TRUE(eventually([&] {
        XeEventTimer::updateClass();
        return reloadedFrom(devFile);
    }));
    EXPECT_FALSE(reloadedFrom(appFile));
    EXPECT_EQ(XeError::getDefaultLogLevel(), XeError::LEVEL_INFO);
    EXPECT_EQ(settings().recorderMask, 8u);
}

} // namespace
