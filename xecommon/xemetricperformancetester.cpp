#include "xemetricperformancetester.h"

#include "xeerror.h"
#include "xefasttimer.h"
#include "xefile.h"
#include "xeprintf.h"
#include "xesdxmlparser.h"

#include <cmath>
#include <fstream>
#include <istream>
#include <map>
#include <ostream>
#include <utility>

namespace
{

using TesterMap = std::map<std::string, XeMetricPerformanceTesterBasic*>;

TesterMap& testers()
{
    static TesterMap sTesters;
    return sTesters;
}

std::string labelOf(const std::string& name, std::int32_t run)
{
    return format_to_string("%s-%d", name.c_str(), run);
}

// The report is written beside its final name and moved over it once
// complete, so that a failed write never leaves half a report.
bool writeReport(const std::string& output, const XeSD& base, const XeSD& current)
{
    const std::string temp = output + ".tmp";
    {
        std::ofstream os(temp, std::ios::out | std::ios::trunc);
        if (!os)
        {
            XE_WARNS() << "Cannot create the metric report " << output;
            return false;
        }
        os << "Label, Metric, Base(B), Target(T), Diff(T-B), Percentage(100*T/B)\n";
        for (const auto& [name, tester] : testers())
        {
            tester->analyzePerformance(os, base, current);
        }
        os.flush();
        if (!os)
        {
            XE_WARNS() << "Cannot write the metric report " << output;
            os.close();
            XeFile::remove(temp);
            return false;
        }
    }
    return XeFile::rename(temp, output) == 0;
}

} // namespace

XeMetricPerformanceTesterBasic::XeMetricPerformanceTesterBasic(std::string name)
    : mName(std::move(name))
{
    if (mName.empty())
    {
        XE_ERRS() << "XeMetricPerformanceTesterBasic construction invalid : Empty name passed to "
                     "constructor";
    }
    mValidInstance = addTester(this);
}

XeMetricPerformanceTesterBasic::~XeMetricPerformanceTesterBasic()
{
    // A tester deleted on its own must not stay behind in the registry.
    TesterMap& all = testers();
    const auto it = all.find(mName);
    if (it != all.end() && it->second == this)
    {
        all.erase(it);
    }
}

std::string XeMetricPerformanceTesterBasic::getCurrentLabelName() const
{
    return labelOf(mName, mCount);
}

void XeMetricPerformanceTesterBasic::addMetricName(const std::string& name)
{
    mMetricStrings.push_back(name);
}

bool XeMetricPerformanceTesterBasic::addTester(XeMetricPerformanceTesterBasic* tester)
{
    if (!tester)
    {
        XE_ERRS() << "ASSERT (tester != NULL)";
    }
    TesterMap& all = testers();
    const std::string& name = tester->getTesterName();
    if (all.find(name) != all.end())
    {
        XE_ERRS() << "Tester name is already used by some other tester : " << name;
        return false;
    }
    all.emplace(name, tester);
    return true;
}

XeMetricPerformanceTesterBasic* XeMetricPerformanceTesterBasic::findTester(const std::string& name)
{
    const TesterMap& all = testers();
    const auto it = all.find(name);
    return it == all.end() ? nullptr : it->second;
}

bool XeMetricPerformanceTesterBasic::hasTesters()
{
    return !testers().empty();
}

void XeMetricPerformanceTesterBasic::deleteAllTesters()
{
    // Emptied first, so that the destructors find nothing to unregister.
    TesterMap doomed;
    doomed.swap(testers());
    for (auto& [name, tester] : doomed)
    {
        delete tester;
    }
}

void XeMetricPerformanceTesterBasic::logRecord()
{
    XeSD record;
    ++mCount;
    fillRecord(record);
    XeTrace::BlockTimer::queueLogDocument(record);
}

bool XeMetricPerformanceTesterBasic::isMetricLogWanted(const std::string& name)
{
    using XeTrace::BlockTimer;
    return BlockTimer::sMetricLogOn && (BlockTimer::sStatsLogName == name || BlockTimer::sStatsLogName == "metric");
}

XeSD XeMetricPerformanceTesterBasic::readMetricLog(std::istream& is)
{
    XeSD result = XeSD::newMap();
    while (is.good() && !is.eof())
    {
        XeSD parsed;
        XeSDXMLParser parser;
        if (parser.parse(is, parsed, -1) <= 0)
        {
            break;
        }
        const XeSD& document = parsed;
        for (auto entry = document.mapBegin(); entry != document.mapEnd(); ++entry)
        {
            const XeSD& record = entry->second;
            const XeMetricPerformanceTesterBasic* tester =
                findTester(record.at("Name").toString());
            if (!tester)
            {
                continue;
            }
            XeSD& kept = result[entry->first];
            kept["Name"] = record.at("Name");
            for (const std::string& metric : tester->mMetricStrings)
            {
                kept[metric] = record.at(metric);
            }
        }
    }
    return result;
}

void XeMetricPerformanceTesterBasic::doAnalysisMetrics(const std::string& baseline,
                                                       const std::string& target,
                                                       const std::string& output)
{
    if (!hasTesters())
    {
        return;
    }
    xeifstream baseFile(baseline);
    xeifstream targetFile(target);
    if (!baseFile.is_open() || !targetFile.is_open())
    {
        XE_WARNS() << "'-analyzeperformance' error : baseline or current target file inexistent";
        return;
    }
    const XeSD base = readMetricLog(baseFile);
    const XeSD current = readMetricLog(targetFile);
    baseFile.close();
    targetFile.close();
    writeReport(output, base, current);
}

void XeMetricPerformanceTesterBasic::analyzePerformance(std::ostream& os, const XeSD& base,
                                                        const XeSD& current)
{
    mCount = 1;
    std::string label = getCurrentLabelName();
    while (base.hasKey(label) || current.hasKey(label))
    {
        if (base.hasKey(label) && current.hasKey(label))
        {
            os << label << "\n";
            const XeSD& baseRecord = base.at(label);
            const XeSD& currentRecord = current.at(label);
            for (const std::string& metric : mMetricStrings)
            {
                const XeSD& value = currentRecord.at(metric);
                switch (value.type())
                {
                case XeSD::TypeInteger:
                    writeComparison(os, metric, baseRecord.at(metric).toInteger(),
                                    value.toInteger());
                    break;
                case XeSD::TypeReal:
                    writeComparison(os, metric, static_cast<float>(baseRecord.at(metric).toReal()),
                                    static_cast<float>(value.toReal()));
                    break;
                default:
                    // The logs are files: a foreign or damaged one costs this
                    // metric, not the program.
                    XE_WARNS() << "unsupported metric " << metric
                               << " XeSD type: " << static_cast<int>(value.type());
                    break;
                }
            }
        }
        ++mCount;
        label = getCurrentLabelName();
    }
}

void XeMetricPerformanceTesterBasic::writeComparison(std::ostream& os,
                                                     const std::string& metricName, float v1,
                                                     float v2)
{
    const float percent = std::fabs(v1) > 0.0001f ? v2 * 100.f / v1 : 0.f;
    os << format_to_string(" ,%s, %.4f, %.4f, %.4f, %.4f\n", metricName.c_str(),
                           static_cast<double>(v1), static_cast<double>(v2),
                           static_cast<double>(v2 - v1), static_cast<double>(percent));
}

void XeMetricPerformanceTesterBasic::writeComparison(std::ostream& os,
                                                     const std::string& metricName,
                                                     std::int32_t v1, std::int32_t v2)
{
    const float percent =
        v1 != 0 ? 100.f * static_cast<float>(v2) / static_cast<float>(v1) : 0.f;
    // The difference of two 32-bit values needs 33 bits.
    const long long diff = static_cast<long long>(v2) - static_cast<long long>(v1);
    os << format_to_string(" ,%s, %d, %d, %lld, %.4f\n", metricName.c_str(), v1, v2, diff,
                           static_cast<double>(percent));
}

XeMetricPerformanceTesterWithSession::XeTestSession::~XeTestSession() = default;

XeMetricPerformanceTesterWithSession::XeMetricPerformanceTesterWithSession(std::string name)
    : XeMetricPerformanceTesterBasic(std::move(name))
{
}

XeMetricPerformanceTesterWithSession::~XeMetricPerformanceTesterWithSession() = default;

void XeMetricPerformanceTesterWithSession::analyzePerformance(std::ostream& os, const XeSD& base,
                                                              const XeSD& current)
{
    // Each load walks its log's records from run 1.
    mCount = 1;
    mBaseSession = loadSession(base);
    mCount = 1;
    mCurrentSession = loadSession(current);
    if (!mBaseSession || !mCurrentSession)
    {
        // A log without a usable session is outside input: skip this tester.
        XE_WARNS() << "Error loading test sessions.";
    }
    else
    {
        compareSessions(os);
    }
    mBaseSession.reset();
    mCurrentSession.reset();
}
