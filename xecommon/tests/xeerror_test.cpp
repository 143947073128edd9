#include "xeerror.h"

#include "xeerrorstate.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iomanip>
#include <mutex>
#include <cctype>
#include <thread>

using namespace XeError;

// At global scope, so that its class name is plain "XeFoo".
class XeFoo
{
public:
    XE_LOG_CLASS(XeFoo);

    void bar(ELevel level)
    {
        switch (level)
        {
        case LEVEL_DEBUG:
            XE_DEBUGS() << "debug";
            break;
        case LEVEL_INFO:
            XE_INFOS() << "info";
            break;
        default:
            XE_WARNS() << "warn";
            break;
        }
    }
};

namespace
{
    namespace ns
    {
        struct Inner
        {
        };

        void tick()
        {
            XE_INFOS("Tick") << "tick";
        }
    } // namespace ns

    std::string fixedTime()
    {
        return "T";
    }

    // A free-standing call site, as a statement would build it.
    struct Site
    {
        Site(ELevel level, const std::type_info& type, const char* function,
             std::initializer_list<const char*> tags = {}, const char* file = "orrin/xecommon/xefoo.cpp")
            : site(level, file, 7, type, function, false, tags)
        {
        }
        CallSite site;
    };
} // namespace

// ---------------------------------------------------------------------------
// Decisions

class LogDecisionTest : public LogCaptureTest
{
};

TEST_F(LogDecisionTest, FunctionRuleDecidesForItsClassMember)
{
    settings().defaultLevel = LEVEL_INFO;
    settings().functionLevels["XeFoo::bar"] = LEVEL_ERROR;
    struct Case
    {
        ELevel level;
        bool enabled;
    } cases[] = {{LEVEL_INFO, false}, {LEVEL_WARN, false}, {LEVEL_ERROR, true}};
    for (const Case& c : cases)
    {
        Site s(c.level, typeid(XeFoo), "void XeFoo::bar(XeError::ELevel)");
        EXPECT_EQ(Log::isCallSiteEnabled(s.site), c.enabled) << c.level;
    }

    // The statements themselves carry the class and the qualified function.
    XeFoo().bar(LEVEL_INFO);
    XeFoo().bar(LEVEL_WARN);
    EXPECT_TRUE(mCapture->mRecords.empty());
    settings().functionLevels.clear();
    invalidateCallSites();
    XeFoo().bar(LEVEL_WARN);
    ASSERT_EQ(mCapture->mRecords.size(), 1u);
    EXPECT_NE(mCapture->mRecords[0].second.find(" XeFoo::bar : warn"), std::string::npos)
        << mCapture->mRecords[0].second;
}

TEST_F(LogDecisionTest, ClassNameIsTheReadableTypeName)
{
    EXPECT_EQ(Log::demangle(typeid(XeFoo).name()), "XeFoo");
    EXPECT_EQ(Log::demangle(typeid(ns::Inner).name()), "(anonymous namespace)::ns::Inner");
    EXPECT_EQ(Log::demangle(typeid(NoClassInfo).name()), "XeError::NoClassInfo");
    EXPECT_EQ(Log::demangle("class XeBar"), "XeBar");
    EXPECT_EQ(Log::demangle("struct XeBar"), "XeBar");
    EXPECT_EQ(Log::demangle("not a mangled name"), "not a mangled name");
    // Nothing is written about names without a prefix.
    EXPECT_TRUE(mCapture->mRecords.empty());
}

TEST_F(LogDecisionTest, FunctionKeyOutsideClassesIsTheLastNamePart)
{
    settings().functionLevels["tick"] = LEVEL_WARN;
    ns::tick();
    EXPECT_TRUE(mCapture->mRecords.empty());
    settings().functionLevels.clear();
    settings().functionLevels["{anonymous}::ns::tick"] = LEVEL_WARN; // never a key
    invalidateCallSites();
    ns::tick();
    EXPECT_EQ(messages(), std::vector<std::string>{"tick"});
}

TEST_F(LogDecisionTest, RulesInOrderFunctionClassFileTagsDefault)
{
    struct Case
    {
        const char* name;
        LevelMap functions, classes, files, tags;
        ELevel defaultLevel;
        ELevel statementLevel;
        std::initializer_list<const char*> statementTags;
        bool enabled;
    } cases[] = {
        {"tags take the lowest listed", {}, {}, {}, {{"A", LEVEL_WARN}, {"B", LEVEL_DEBUG}}, LEVEL_ERROR, LEVEL_DEBUG, {"A", "B"}, true},
        {"only A listed", {}, {}, {}, {{"A", LEVEL_WARN}}, LEVEL_DEBUG, LEVEL_INFO, {"A", "B"}, false},
        {"only A listed, warning", {}, {}, {}, {{"A", LEVEL_WARN}}, LEVEL_ERROR, LEVEL_WARN, {"A", "B"}, true},
        {"no tag listed: default", {}, {}, {}, {{"C", LEVEL_DEBUG}}, LEVEL_WARN, LEVEL_INFO, {"A", "B"}, false},
        {"class beats file", {}, {{"XeFoo", LEVEL_DEBUG}}, {{"xecommon/xefoo.cpp", LEVEL_ERROR}}, {}, LEVEL_ERROR, LEVEL_INFO, {}, true},
        {"file beats tags", {}, {}, {{"xecommon/xefoo.cpp", LEVEL_ERROR}}, {{"A", LEVEL_DEBUG}}, LEVEL_DEBUG, LEVEL_INFO, {"A"}, false},
        {"function beats class and file", {{"XeFoo::bar", LEVEL_ERROR}}, {{"XeFoo", LEVEL_DEBUG}}, {{"xecommon/xefoo.cpp", LEVEL_DEBUG}}, {}, LEVEL_DEBUG, LEVEL_WARN, {}, false},
        {"keys match exactly", {{"XeFoo::ba", LEVEL_ERROR}}, {{"XeFo", LEVEL_ERROR}}, {{"xefoo.cpp", LEVEL_ERROR}}, {{"a", LEVEL_ERROR}}, LEVEL_DEBUG, LEVEL_DEBUG, {"A"}, true},
        {"none silences every level", {}, {}, {}, {}, LEVEL_NONE, LEVEL_ERROR, {}, false},
    };
    for (const Case& c : cases)
    {
        resetSettings();
        SettingsConfig& s = settings();
        s.functionLevels = c.functions;
        s.classLevels = c.classes;
        s.fileLevels = c.files;
        s.tagLevels = c.tags;
        s.defaultLevel = c.defaultLevel;
        Site site(c.statementLevel, typeid(XeFoo), "void XeFoo::bar()", c.statementTags);
        EXPECT_EQ(Log::isCallSiteEnabled(site.site), c.enabled) << c.name;
    }
}

TEST_F(LogDecisionTest, DecisionIsCachedUntilCallSitesAreInvalidated)
{
    auto statement = [] { XE_INFOS() << "x"; };
    settings().defaultLevel = LEVEL_WARN;
    statement();
    int32_t decisions = settings().decisionCount;
    settings().defaultLevel = LEVEL_DEBUG;
    statement();
    EXPECT_TRUE(mCapture->mRecords.empty());
    EXPECT_EQ(settings().decisionCount, decisions);

    invalidateCallSites();
    statement();
    EXPECT_EQ(messages(), std::vector<std::string>{"x"});
    EXPECT_EQ(settings().decisionCount, decisions + 1);
}

TEST_F(LogDecisionTest, BusyLogMutexSkipsWithoutCaching)
{
    Site site(LEVEL_INFO, typeid(NoClassInfo), "void f()");
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    std::thread holder([&] {
        std::lock_guard<std::recursive_timed_mutex> log(LogState::instance().mLogMutex);
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return held; }));
    }
    EXPECT_FALSE(site.site.shouldLog());
    EXPECT_FALSE(site.site.mCached);

    std::ostringstream out;
    out << "lost";
    Log::flushRecord(out, site.site);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    holder.join();

    EXPECT_TRUE(mCapture->mRecords.empty());
    EXPECT_TRUE(site.site.shouldLog());
    EXPECT_TRUE(site.site.mCached);
}

// ---------------------------------------------------------------------------
// Call sites

TEST(LogCallSite, BuildsItsStringsOnce)
{
    struct Case
    {
        const char* file;
        int line;
        const char* function;
        std::initializer_list<const char*> tags;
        const char* location;
        const char* functionString;
        const char* tagString;
    } cases[] = {
        {"D:\\x\\orrin\\xeui\\xeview", 10, "void XeView::draw()", {}, "xeui/xeview(10)", "XeView::draw", "#"},
        {"xeui\\xeview", 10, "int main()", {"A", "B"}, "xeui/xeview(10)", "main", "#A#B#"},
        {"orrin/a/orrin/b.cpp", 1, "static std::map<int, int> ns::X<T>::f() [with T = int]", {"T"}, "a/orrin/b.cpp(1)", "ns::X<T>::f", "#T#"},
        {"x.cpp", 2, "bool XeFoo::operator<(const XeFoo&) const", {}, "x.cpp(2)", "XeFoo::operator<", "#"},
        {"x.cpp", 3, "void XeFoo::operator()()", {}, "x.cpp(3)", "XeFoo::operator()", "#"},
        {"x.cpp", 4, "XeFoo::bar()::<lambda(int)>", {}, "x.cpp(4)", "XeFoo::bar", "#"},
    };
    for (const Case& c : cases)
    {
        CallSite site(LEVEL_INFO, c.file, c.line, typeid(NoClassInfo), c.function, false, c.tags);
        EXPECT_EQ(site.mLocationString, c.location);
        EXPECT_EQ(site.mFunctionString, c.functionString);
        EXPECT_EQ(site.mTagString, c.tagString);
        EXPECT_STREQ(site.mLevelString, "INFO");
    }
}

TEST(LogCallSite, LevelNames)
{
    const std::pair<ELevel, const char*> cases[] = {{LEVEL_DEBUG, "DEBUG"},
                                                    {LEVEL_INFO, "INFO"},
                                                    {LEVEL_WARN, "WARNING"},
                                                    {LEVEL_ERROR, "ERROR"},
                                                    {LEVEL_NONE, "XXX"}};
    for (const auto& [level, name] : cases)
    {
        CallSite site(level, "f", 1, typeid(NoClassInfo), "f", false, {});
        EXPECT_STREQ(site.mLevelString, name);
    }
}

TEST(LogText, ShortSourcePath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\x\\orrin\\xeui\\xeview", "xeui/xeview"},
        {"xeui\\xeview", "xeui/xeview"},
        {"orrin/xecommon/xeerror.cpp", "xecommon/xeerror.cpp"},
        {"/src/orrin/orrin/x", "orrin/x"},
        {"orrin", "orrin"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases)
    {
        EXPECT_EQ(shortSourcePath(path), expected) << path;
    }
    // The build maps the project root onto the marker.
    EXPECT_EQ(shortSourcePath(__FILE__), "xecommon/tests/xeerror_test.cpp");
}

TEST(LogText, EscapeForSingleLine)
{
    EXPECT_EQ(escapeForSingleLine("a\nb"), "a\\nb");
    EXPECT_EQ(escapeForSingleLine("c:\\dir\r\n"), "c:\\\\dir\\r\\n");
    EXPECT_EQ(escapeForSingleLine("plain \t text"), "plain \t text");
}

TEST(LogText, UtcTimestampFormat)
{
    const std::string stamp = utcTimestamp();
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    ASSERT_EQ(stamp.size(), shape.size()) << stamp;
    for (size_t i = 0; i < shape.size(); ++i)
    {
        EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(stamp[i])) != 0 : stamp[i] == shape[i])
            << stamp;
    }
}

// ---------------------------------------------------------------------------
// Once-only and assembly

class LogRecordTest : public LogCaptureTest
{
};

TEST_F(LogRecordTest, OnceOnlyWritesFirstTenthFiftiethAndHundredth)
{
    for (int i = 0; i < 101; ++i)
    {
        XE_WARNS_ONCE() << "same text";
        XE_INFOS_ONCE() << "text " << (i % 2); // distinct texts count apart
    }
    std::vector<std::string> same;
    int other = 0;
    for (const std::string& m : messages())
    {
        if (m.find("same text") != std::string::npos)
        {
            same.push_back(m);
        }
        else
        {
            ++other;
        }
    }
    EXPECT_EQ(same, (std::vector<std::string>{"ONCE: same text", "ONCE (10th time seen): same text",
                                             "ONCE (50th time seen): same text",
                                             "ONCE (100th time seen): same text"}));
    // 51 and 50 sightings: first, 10th, 50th each.
    EXPECT_EQ(other, 6);
}

TEST_F(LogRecordTest, AssemblyFollowsRecorderFields)
{
    settings().timeFunction = fixedTime;
    XE_INFOS("A", "B") << "full";
    const int line = __LINE__ - 1;
    ASSERT_EQ(mCapture->mRecords.size(), 1u);
    EXPECT_EQ(mCapture->mRecords[0].first, LEVEL_INFO);
    EXPECT_EQ(mCapture->mRecords[0].second,
              "T INFO #A#B# xecommon/tests/xeerror_test.cpp(" + std::to_string(line) +
                  ") LogRecordTest_AssemblyFollowsRecorderFields_Test::TestBody : full");

    mCapture->mRecords.clear();
    mCapture->setAllFields(false);
    XE_WARNS("A") << "bare";
    EXPECT_EQ(mCapture->texts(), std::vector<std::string>{"     : bare"});

    // The time stamp needs a time function as well as the flag.
    mCapture->mRecords.clear();
    mCapture->setTime(true);
    settings().timeFunction = nullptr;
    XE_WARNS("A") << "no clock";
    EXPECT_EQ(mCapture->texts(), std::vector<std::string>{"     : no clock"});
}

TEST_F(LogRecordTest, ErrorRecordAlwaysCarriesItsLocation)
{
    mCapture->setAllFields(false);
    CallSite error(LEVEL_ERROR, "orrin/a/b.cpp", 3, typeid(NoClassInfo), "f", false, {});
    CallSite warning(LEVEL_WARN, "orrin/a/b.cpp", 3, typeid(NoClassInfo), "f", false, {});
    dispatchRecord(warning, "w");
    dispatchRecord(error, "e");
    EXPECT_EQ(mCapture->texts(), (std::vector<std::string>{"     : w", "   a/b.cpp(3)  : e"}));
}

TEST_F(LogRecordTest, SingleLineRecordersGetEscapedText)
{
    auto multi = std::make_shared<CaptureRecorder>();
    multi->setMultiLine(true);
    attachRecorder(multi);
    XE_INFOS() << "a\nb\\";
    ASSERT_EQ(mCapture->mRecords.size(), 1u);
    ASSERT_EQ(multi->mRecords.size(), 1u);
    EXPECT_EQ(messageOf(mCapture->mRecords[0].second), "a\\nb\\\\");
    EXPECT_EQ(messageOf(multi->mRecords[0].second), "a\nb\\");
}

TEST_F(LogRecordTest, RecorderListAttachDetachAndEnable)
{
    attachRecorder(mCapture); // twice: every record twice
    attachRecorder(nullptr);
    auto off = std::make_shared<CaptureRecorder>();
    off->mEnabled = false;
    attachRecorder(off);
    XE_INFOS() << "one";
    EXPECT_EQ(mCapture->mRecords.size(), 2u);
    EXPECT_TRUE(off->mRecords.empty());

    detachRecorder(mCapture); // every entry of it
    XE_INFOS() << "two";
    EXPECT_EQ(mCapture->mRecords.size(), 2u);
}

TEST_F(LogRecordTest, ResetDropsRecordersAndDecisions)
{
    settings().defaultLevel = LEVEL_NONE;
    auto statement = [] { XE_INFOS() << "after reset"; };
    statement();
    resetSettings();
    auto fresh = std::make_shared<CaptureRecorder>();
    attachRecorder(fresh);
    statement();
    EXPECT_TRUE(mCapture->mRecords.empty());
    EXPECT_EQ(fresh->mRecords.size(), 1u);
}

TEST_F(LogRecordTest, ElseAfterStatementBindsToCallersIf)
{
    int branch = 0;
    for (bool condition : {true, false})
    {
        if (condition)
            XE_INFOS() << "then";
        else
            branch = 2;
    }
    EXPECT_EQ(branch, 2);
    EXPECT_EQ(messages(), std::vector<std::string>{"then"});
}

// Records are built in streams lent per thread; a record must read as if its
// stream were new, whatever the statements before it did to theirs.
TEST_F(LogRecordTest, EachRecordIsFormattedAsFromAFreshStream)
{
    XE_INFOS() << std::hex << std::showbase << std::uppercase << std::setfill('*') << std::setprecision(2)
               << std::boolalpha << 255 << " " << 3.14159 << " " << true;
    XE_INFOS() << 255 << " " << 3.14159 << " " << std::setw(4) << 7 << " " << true;
    XE_INFOS() << static_cast<const char*>(nullptr) << "lost after a failed insertion";
    XE_INFOS() << "written";
    const std::string big(100000, 'x');
    XE_INFOS() << big;
    XE_INFOS() << "short after a long one";
    const std::vector<std::string> texts = messages();
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "0XFF 3.1 true");
    EXPECT_EQ(texts[1], "255 3.14159    7 1");
    EXPECT_EQ(texts[2], "");
    EXPECT_EQ(texts[3], "written");
    EXPECT_EQ(texts[4], big);
    EXPECT_EQ(texts[5], "short after a long one");
}

TEST_F(LogRecordTest, StatementInsideAnotherStatementsMessageKeepsBothRecords)
{
    auto inner = [](int depth)
    {
        XE_INFOS() << "inner " << depth;
        return depth;
    };
    auto middle = [&]
    {
        XE_INFOS() << "middle " << inner(2) << " done";
        return 1;
    };
    XE_INFOS() << "outer " << middle() << " done";
    XE_INFOS() << "after";
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"inner 2", "middle 2 done", "outer 1 done", "after"}));
}

namespace
{
    struct LogsWhenDestroyed
    {
        ~LogsWhenDestroyed() { XE_INFOS() << "from a thread-exit destructor " << 42; }
    };
} // namespace

// A destructor that runs at thread exit after the thread's stream pool is
// gone still gets its record out.
TEST_F(LogRecordTest, StatementsRunWhileTheirThreadEndsAreWritten)
{
    std::thread worker(
        []
        {
            // Made before the thread's first record, so destroyed after the
            // streams that record borrows from.
            thread_local LogsWhenDestroyed guard;
            (void)&guard;
            XE_INFOS() << "thread body";
        });
    worker.join();
    EXPECT_EQ(messages(), (std::vector<std::string>{"thread body", "from a thread-exit destructor 42"}));
}

// ---------------------------------------------------------------------------
// Fatal path

namespace
{
    void installFatalObservers()
    {
        resetSettings();
        attachRecorder(std::make_shared<StderrTestRecorder>());
        setFatalHook([](const std::string& message) {
            std::fprintf(stderr, "HOOK[%s] state[%s]\n", message.c_str(), getFatalMessage().c_str());
            std::fflush(stderr);
        });
    }

    [[maybe_unused]] int fatalInFunctionWithResult(int x)
    {
        if (x > 0)
        {
            return x;
        }
        XE_ERRS() << "no result for " << x; // the compiler knows this does not return
    }
} // namespace

using LogFatalDeathTest = LogCaptureTest;

TEST_F(LogFatalDeathTest, ErrorRunsRecordersAndHookThenEnds)
{
    EXPECT_DEATH(
        {
            installFatalObservers();
            XE_ERRS("Fatal") << "the end";
        },
        "RECORD\\[.*ERROR #Fatal# xecommon/tests/xeerror_test.cpp\\([0-9]+\\) .* : the end\\]\n"
        "HOOK\\[the end\\] state\\[the end\\]");
    EXPECT_DEATH(
        {
            installFatalObservers();
            fatalInFunctionWithResult(-1);
        },
        "HOOK\\[no result for -1\\]");
}

TEST_F(LogFatalDeathTest, ErrorEndsProcessEvenWhenSilenced)
{
    EXPECT_DEATH(
        {
            installFatalObservers();
            getSettings()->defaultLevel = LEVEL_NONE;
            XE_ERRS() << "unseen";
            std::fprintf(stderr, "still running\n");
            std::exit(0);
        },
        "");
}

TEST_F(LogFatalDeathTest, TagWithSpaceIsFatal)
{
    EXPECT_DEATH(
        {
            installFatalObservers();
            XE_INFOS("bad tag") << "x";
        },
        "HOOK\\[Space is not allowed in a log tag at xecommon/tests/xeerror_test.cpp\\([0-9]+\\)\\]");
}

TEST_F(LogFatalDeathTest, FailedAssertionIsFatal)
{
    int value = 3;
    XE_ASSERT(value == 3);
    EXPECT_DEATH(
        {
            installFatalObservers();
            XE_ASSERT(value == 4);
        },
        "HOOK\\[ASSERT \\(value == 4\\)\\]");
}
