#pragma once

// Metric performance testers. A tester is a named object that gathers a
// fixed list of metrics during a session and writes one record per test run
// into the performance log. After a baseline session and a target session
// have been logged, the analysis compares the two logs tester by tester and
// metric by metric and writes a comma-separated report.
//
// Testers register themselves by name when built; the registry owns them
// from then on (deleteAllTesters).

#include "xesd.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class XeMetricPerformanceTesterBasic
{
public:
    // An empty name, or one already registered, is a fatal error.
    explicit XeMetricPerformanceTesterBasic(std::string name);
    // Leaves the registry if it is the tester registered under its name.
    virtual ~XeMetricPerformanceTesterBasic();

    XeMetricPerformanceTesterBasic(const XeMetricPerformanceTesterBasic&) = delete;
    XeMetricPerformanceTesterBasic& operator=(const XeMetricPerformanceTesterBasic&) = delete;

    // Writes the comparison of every run found in both logs: the run's label,
    // then one line per metric. Runs are counted from 1; the first label
    // found in neither log ends the walk.
    virtual void analyzePerformance(std::ostream& os, const XeSD& base, const XeSD& current);
    // " ,<metric>, B, T, T-B, 100*T/B" with four decimals; the percentage is
    // 0 unless |B| exceeds 0.0001.
    virtual void writeComparison(std::ostream& os, const std::string& metricName, float v1,
                                 float v2);
    // " ,<metric>, B, T, T-B, 100*T/B"; the percentage is 0 when B is 0.
    virtual void writeComparison(std::ostream& os, const std::string& metricName, std::int32_t v1,
                                 std::int32_t v2);
    // Writes the tester's current record into the document.
    virtual void fillRecord(XeSD& record) = 0;

    const std::string& getTesterName() const { return mName; }
    // "<name>-<run count>": the label of the current record.
    std::string getCurrentLabelName() const;
    // False when registration failed.
    bool isValid() const { return mValidInstance; }

    void addMetricName(const std::string& name);

    // Counts a run, lets the tester fill its record and queues the record on
    // the performance log.
    void logRecord();
    // True when metric logging is on for this tester's name (or for every
    // tester, under the log name "metric").
    static bool isMetricLogWanted(const std::string& name);

    // The registry, ordered by name.
    static bool addTester(XeMetricPerformanceTesterBasic* tester);
    static XeMetricPerformanceTesterBasic* findTester(const std::string& name);
    static bool hasTesters();
    static void deleteAllTesters();

    // Compares the baseline log with the target log and writes the report.
    // A missing log gives a warning and no report.
    static void doAnalysisMetrics(const std::string& baseline, const std::string& target,
                                  const std::string& output);
    // Reads every log document in the stream and keeps, per label, the
    // "Name" and the metrics of records that name a registered tester.
    static XeSD readMetricLog(std::istream& is);

protected:
    std::string mName;
    // Records output so far; during an analysis, the run being compared.
    std::int32_t mCount = 0;
    bool mValidInstance = false;
    std::vector<std::string> mMetricStrings;
};

class XeMetricPerformanceTesterWithSession : public XeMetricPerformanceTesterBasic
{
public:
    // What a concrete tester gathers from one log.
    class XeTestSession
    {
    public:
        virtual ~XeTestSession();
    };

    explicit XeMetricPerformanceTesterWithSession(std::string name);
    ~XeMetricPerformanceTesterWithSession() override;

    // Loads both sessions and lets the tester compare them. A log from which
    // a session cannot be loaded is reported and the tester is skipped.
    void analyzePerformance(std::ostream& os, const XeSD& base, const XeSD& current) override;

protected:
    // A new session from one log, or null when it cannot be loaded.
    virtual std::unique_ptr<XeTestSession> loadSession(const XeSD& log) = 0;
    // Writes the comparison of mBaseSession with mCurrentSession.
    virtual void compareSessions(std::ostream& os) = 0;

    std::unique_ptr<XeTestSession> mBaseSession;
    std::unique_ptr<XeTestSession> mCurrentSession;
};
