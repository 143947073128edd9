#include "xemetricperformancetester.h"

#include "xelogcapture.h"
#include "xesdxmlformatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using Tester = XeMetricPerformanceTesterBasic;

class MetricTester : public XeMetricPerformanceTesterBasic
{
public:
    MetricTester(const std::string& name, const std::vector<std::string>& metrics)
        : XeMetricPerformanceTesterBasic(name)
    {
        for (const std::string& metric : metrics)
        {
            addMetricName(metric);
        }
    }
    void fillRecord(XeSD&) override {}
};

// A record of the log: label -> {"Name": tester, metric: value...}.
XeSD record(const std::string& tester, std::initializer_list<std::pair<const char*, XeSD>> metrics)
{
    XeSD out = XeSD::newMap();
    out["Name"] = XeSD(tester);
    for (const auto& [name, value] : metrics)
    {
        out[name] = value;
    }
    return out;
}

XeSD document(std::initializer_list<std::pair<const char*, XeSD>> records)
{
    XeSD out = XeSD::newMap();
    for (const auto& [label, value] : records)
    {
        out[label] = value;
    }
    return out;
}

// Writes documents the way the log thread does: compact XML, one after the
// other.
std::string logText(std::initializer_list<XeSD> documents)
{
    std::ostringstream os;
    XeSDXMLFormatter formatter;
    for (const XeSD& doc : documents)
    {
        formatter.format(doc, os, XeSDFormatter::FORMAT_PLAIN);
    }
    return os.str();
}

class MetricTesterTest : public testing::Test
{
protected:
    void SetUp() override { Tester::deleteAllTesters(); }
    void TearDown() override
    {
        Tester::deleteAllTesters();
        if (!mDir.empty())
        {
            fs::remove_all(mDir);
        }
    }

    const fs::path& dir()
    {
        if (mDir.empty())
        {
            std::string pattern = (fs::temp_directory_path() / "xemetric-XXXXXX").string();
            EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
            mDir = pattern;
        }
        return mDir;
    }

    std::string writeFile(const std::string& name, const std::string& text)
    {
        const fs::path path = dir() / name;
        std::ofstream(path) << text;
        return path.string();
    }

    static std::string readFile(const fs::path& path)
    {
        std::ifstream in(path);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::string analyze(Tester& tester, const XeSD& base, const XeSD& current)
    {
        std::ostringstream os;
        tester.analyzePerformance(os, base, current);
        return os.str();
    }

    fs::path mDir;
};

TEST_F(MetricTesterTest, RegistryFindsDeletesAndForgetsDeletedTesters)
{
    EXPECT_FALSE(Tester::hasTesters());
    auto* fetch = new MetricTester("TextureFetchTester", {});
    auto* pipeline = new MetricTester("TextureTester", {});
    EXPECT_TRUE(fetch->isValid());
    EXPECT_TRUE(Tester::hasTesters());
    EXPECT_EQ(Tester::findTester("TextureFetchTester"), fetch);
    EXPECT_EQ(Tester::findTester("TextureTester"), pipeline);
    EXPECT_EQ(Tester::findTester("Texture"), nullptr);

    delete pipeline;
    EXPECT_EQ(Tester::findTester("TextureTester"), nullptr);
    EXPECT_TRUE(Tester::hasTesters());

    Tester::deleteAllTesters(); // leak detection checks that fetch went too
    EXPECT_FALSE(Tester::hasTesters());
    EXPECT_EQ(Tester::findTester("TextureFetchTester"), nullptr);
}

TEST_F(MetricTesterTest, LabelsCountRuns)
{
    auto* tester = new MetricTester("ImageCompressionTester", {});
    EXPECT_EQ(tester->getCurrentLabelName(), "ImageCompressionTester-0");
}

using MetricTesterDeathTest = MetricTesterTest;

TEST_F(MetricTesterDeathTest, EmptyOrTakenNamesAreProgrammingErrors)
{
    const auto fatalToStderr = [] {
        XeError::setFatalHook(
            [](const std::string& message) { fprintf(stderr, "fatal: %s\n", message.c_str()); });
    };
    EXPECT_DEATH(
        {
            fatalToStderr();
            MetricTester empty("", {});
        },
        "fatal: .*Empty name passed to constructor");
    new MetricTester("Twice", {});
    EXPECT_DEATH(
        {
            fatalToStderr();
            MetricTester again("Twice", {});
        },
        "fatal: .*Tester name is already used by some other tester : Twice");
}

TEST_F(MetricTesterTest, ComparisonLinesFollowTheReportFormat)
{
    MetricTester tester("T", {});
    struct IntCase
    {
        std::int32_t base;
        std::int32_t target;
        const char* line;
    };
    const IntCase ints[] = {
        {200, 150, " ,m, 200, 150, -50, 75.0000\n"},
        {0, 150, " ,m, 0, 150, 150, 0.0000\n"},
        {3, 1, " ,m, 3, 1, -2, 33.3333\n"},
        {INT32_MIN, INT32_MAX, " ,m, -2147483648, 2147483647, 4294967295, -100.0000\n"},
    };
    for (const IntCase& c : ints)
    {
        std::ostringstream os;
        tester.writeComparison(os, "m", c.base, c.target);
        EXPECT_EQ(os.str(), c.line);
    }
    struct RealCase
    {
        float base;
        float target;
        const char* line;
    };
    const RealCase reals[] = {
        {2.5f, 5.0f, " ,m, 2.5000, 5.0000, 2.5000, 200.0000\n"},
        {0.00005f, 1.0f, " ,m, 0.0000, 1.0000, 0.9999, 0.0000\n"},
        {-0.5f, 0.25f, " ,m, -0.5000, 0.2500, 0.7500, -50.0000\n"},
    };
    for (const RealCase& c : reals)
    {
        std::ostringstream os;
        tester.writeComparison(os, "m", c.base, c.target);
        EXPECT_EQ(os.str(), c.line);
    }
}

TEST_F(MetricTesterTest, AnalysisStopsAtTheFirstRunInNeitherLog)
{
    MetricTester tester("T", {"count", "time"});
    const XeSD run = record("T", {{"count", XeSD(200)}, {"time", XeSD(2.5)}});
    const XeSD later = record("T", {{"count", XeSD(150)}, {"time", XeSD(5.0)}});

    // Run 2 in neither log: run 3 is never reached.
    EXPECT_EQ(analyze(tester, document({{"T-1", run}, {"T-3", run}}),
                      document({{"T-1", later}, {"T-3", later}})),
              "T-1\n"
              " ,count, 200, 150, -50, 75.0000\n"
              " ,time, 2.5000, 5.0000, 2.5000, 200.0000\n");

    // Run 2 in one log only: no lines for it, but the walk goes on.
    EXPECT_EQ(analyze(tester, document({{"T-1", run}, {"T-2", run}, {"T-3", run}}),
                      document({{"T-1", later}, {"T-3", later}})),
              "T-1\n"
              " ,count, 200, 150, -50, 75.0000\n"
              " ,time, 2.5000, 5.0000, 2.5000, 200.0000\n"
              "T-3\n"
              " ,count, 200, 150, -50, 75.0000\n"
              " ,time, 2.5000, 5.0000, 2.5000, 200.0000\n");
}

TEST_F(MetricTesterTest, AnalysisSkipsMetricsOfUnsupportedTypes)
{
    MetricTester tester("T", {"name", "count"});
    ScopedLogCapture log;
    const XeSD base = document({{"T-1", record("T", {{"name", XeSD("a")}, {"count", XeSD(4)}})}});
    const XeSD current =
        document({{"T-1", record("T", {{"name", XeSD("b")}, {"count", XeSD(2)}})}});
    EXPECT_EQ(analyze(tester, base, current), "T-1\n ,count, 4, 2, -2, 50.0000\n");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "unsupported metric name XeSD type: 4"), 1u);
}

TEST_F(MetricTesterTest, ReadingTheLogKeepsRecordsOfRegisteredTestersOnly)
{
    new MetricTester("T", {"count"});
    const std::string text = logText({
        document({{"T-1", record("T", {{"count", XeSD(1)}, {"extra", XeSD(9)}})},
                  {"U-1", record("U", {{"count", XeSD(2)}})}}),
        document({{"T-2", record("T", {{"count", XeSD(3)}})}}),
        document({{"odd", XeSD(5)}}),
    });
    std::istringstream in(text + "<xesd><map><key>T-3</key><map>"); // cut short
    const XeSD log = Tester::readMetricLog(in);
    ASSERT_TRUE(log.isMap());
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(log.at("T-1").at("Name").toString(), "T");
    EXPECT_EQ(log.at("T-1").at("count").toInteger(), 1);
    EXPECT_FALSE(log.at("T-1").hasKey("extra"));
    EXPECT_EQ(log.at("T-2").at("count").toInteger(), 3);

    std::istringstream empty("");
    EXPECT_EQ(Tester::readMetricLog(empty).size(), 0u);
}

TEST_F(MetricTesterTest, AnalysisOfTwoLogFilesWritesTheReport)
{
    new MetricTester("B", {"bytes"});
    new MetricTester("A", {"seconds"});
    const std::string baseline = writeFile(
        "perf_baseline.vuz",
        logText({document({{"A-1", record("A", {{"seconds", XeSD(2.0)}})}}),
                 document({{"B-1", record("B", {{"bytes", XeSD(200)}})}})}));
    const std::string target = writeFile(
        "perf.vuz", logText({document({{"B-1", record("B", {{"bytes", XeSD(150)}})},
                                       {"A-1", record("A", {{"seconds", XeSD(1.0)}})}})}));
    const std::string report = writeFile("perf_report.csv", "old report, longer than the new\n");

    Tester::doAnalysisMetrics(baseline, target, report);
    // Testers in name order.
    EXPECT_EQ(readFile(report),
              "Label, Metric, Base(B), Target(T), Diff(T-B), Percentage(100*T/B)\n"
              "A-1\n"
              " ,seconds, 2.0000, 1.0000, -1.0000, 50.0000\n"
              "B-1\n"
              " ,bytes, 200, 150, -50, 75.0000\n");
    EXPECT_FALSE(fs::exists(report + ".tmp"));
}

TEST_F(MetricTesterTest, AMissingLogGivesAWarningAndNoReport)
{
    new MetricTester("A", {"seconds"});
    const std::string present = writeFile("perf.vuz", logText({document({})}));
    const std::string missing = (dir() / "perf_baseline.vuz").string();
    const std::string report = (dir() / "perf_report.csv").string();
    ScopedLogCapture log;

    Tester::doAnalysisMetrics(missing, present, report);
    Tester::doAnalysisMetrics(present, missing, report);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                        "'-analyzeperformance' error : baseline or current target file inexistent"),
              2u);
    EXPECT_FALSE(fs::exists(report));

    // Without testers there is nothing to compare and nothing is said.
    Tester::deleteAllTesters();
    Tester::doAnalysisMetrics(present, present, report);
    EXPECT_FALSE(fs::exists(report));
    EXPECT_EQ(log.size(), 2u);
}

// Loads the first run of each log as its session, and records what it saw.
class SessionTester : public XeMetricPerformanceTesterWithSession
{
public:
    struct Session : XeTestSession
    {
        std::int32_t value;
        explicit Session(std::int32_t v) : value(v) {}
    };

    explicit SessionTester(const std::string& name) : XeMetricPerformanceTesterWithSession(name)
    {
        addMetricName("value");
    }
    void fillRecord(XeSD&) override {}

    std::vector<std::string> mLoadedLabels;

protected:
    std::unique_ptr<XeTestSession> loadSession(const XeSD& log) override
    {
        const std::string label = getCurrentLabelName();
        mLoadedLabels.push_back(label);
        if (!log.hasKey(label))
        {
            return nullptr;
        }
        ++mCount; // a real tester walks the runs
        return std::make_unique<Session>(log.at(label).at("value").toInteger());
    }
    void compareSessions(std::ostream& os) override
    {
        ASSERT_TRUE(mBaseSession && mCurrentSession);
        writeComparison(os, "value", static_cast<Session&>(*mBaseSession).value,
                        static_cast<Session&>(*mCurrentSession).value);
    }
};

TEST_F(MetricTesterTest, SessionTestersLoadBothLogsFromTheFirstRun)
{
    SessionTester tester("S");
    const XeSD base = document({{"S-1", record("S", {{"value", XeSD(10)}})}});
    const XeSD current = document({{"S-1", record("S", {{"value", XeSD(5)}})}});
    EXPECT_EQ(analyze(tester, base, current), " ,value, 10, 5, -5, 50.0000\n");
    EXPECT_EQ(tester.mLoadedLabels, (std::vector<std::string>{"S-1", "S-1"}));
}

TEST_F(MetricTesterTest, ASessionThatWillNotLoadSkipsOnlyThatTester)
{
    new SessionTester("S");
    new MetricTester("T", {"n"});
    const std::string baseline = writeFile(
        "m_baseline.vuz", logText({document({{"T-1", record("T", {{"n", XeSD(4)}})}})}));
    const std::string target = writeFile(
        "m.vuz", logText({document({{"T-1", record("T", {{"n", XeSD(8)}})},
                                    {"S-1", record("S", {{"value", XeSD(1)}})}})}));
    const std::string report = (dir() / "m_report.csv").string();
    ScopedLogCapture log;

    Tester::doAnalysisMetrics(baseline, target, report);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Error loading test sessions."), 1u);
    EXPECT_EQ(readFile(report),
              "Label, Metric, Base(B), Target(T), Diff(T-B), Percentage(100*T/B)\n"
              "T-1\n"
              " ,n, 4, 8, 4, 200.0000\n");
}

} // namespace
