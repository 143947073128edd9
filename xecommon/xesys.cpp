#include "xesys.h"

#include "xedate.h"
#include "xefile.h"
#include "xesdserialize.h"
#include "xestringutil.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <vector>

// ---------------------------------------------------------------------------
// XeOSInfo

namespace
{
// Leading decimal fields of a release text such as "6.1.0-18-amd64".
std::vector<std::int32_t> versionNumbers(const std::string& release)
{
    std::vector<std::int32_t> numbers;
    std::size_t pos = 0;
    while (numbers.size() < 3 && pos < release.size() && std::isdigit(static_cast<unsigned char>(release[pos])))
    {
        std::int64_t value = 0;
        while (pos < release.size() && std::isdigit(static_cast<unsigned char>(release[pos])))
        {
            value = std::min<std::int64_t>(value * 10 + (release[pos] - '0'), INT32_MAX);
            ++pos;
        }
        numbers.push_back(static_cast<std::int32_t>(value));
        if (pos >= release.size() || release[pos] != '.')
        {
            break;
        }
        ++pos;
    }
    numbers.resize(3, 0);
    return numbers;
}

const char* bitnessSuffix(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64")
    {
        return "64-bit ";
    }
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686" || machine == "x86")
    {
        return "32-bit ";
    }
    return "";
}
} // namespace

XeOSInfo::Description XeOSInfo::describe(const Facts& facts)
{
    Description out;
    const std::vector<std::int32_t> numbers = versionNumbers(facts.mRelease);
    out.mMajorVer = numbers[0];
    out.mMinorVer = numbers[1];
    out.mBuild = numbers[2] & 0xFFFF;

    std::string simple = facts.mDistribution.empty() ? facts.mSysName : facts.mDistribution;
    if (simple.empty())
    {
        simple = "Unknown system";
    }
    simple += " ";
    simple += bitnessSuffix(facts.mMachine);

    std::string full = simple;
    if (out.mBuild > 0)
    {
        full += "(Build " + std::to_string(out.mBuild) + ")";
    }
    XeStringUtil::trim(simple);
    XeStringUtil::trim(full);
    out.mOSStringSimple = simple;
    out.mOSString = full;
    out.mOSVersionString = std::to_string(out.mMajorVer) + "." + std::to_string(out.mMinorVer) + "." +
                           std::to_string(out.mBuild);
    return out;
}

XeOSInfo::XeOSInfo() : mDescription(describe(readFacts()))
{
    XE_INFOS("XeOSInfo") << "OS bitness: " << mOSBitness;
}

std::ostream& operator<<(std::ostream& out, const XeOSInfo& info)
{
    return out << info.getOSString();
}

// ---------------------------------------------------------------------------
// XeCPUInfo

void XeCPUInfo::finish(const std::string& brand)
{
    std::ostringstream name;
    name << brand;
    if (mCPUMHz > 200.0 && mCPUMHz < 10000.0)
    {
        name << " (" << mCPUMHz << " MHz)";
    }
    mCPUString = name.str();
    XeStringUtil::trim(mCPUString);

    mSSEVersions = XeSD();
    const std::pair<bool, const char*> levels[] = {
        {mHasSSE, "1"},    {mHasSSE2, "2"},    {mHasSSE3, "3"}, {mHasSSE3S, "3S"},
        {mHasSSE41, "4.1"}, {mHasSSE42, "4.2"}, {mHasSSE4a, "4a"},
    };
    for (const auto& [has, level] : levels)
    {
        if (has)
        {
            mSSEVersions.pushBack(XeSD(level));
        }
    }
}

void XeCPUInfo::stream(std::ostream& out) const
{
    out << mFeatureDescription;
    out << "->mHasSSE:     " << static_cast<int>(mHasSSE) << "\n";
    out << "->mHasSSE2:    " << static_cast<int>(mHasSSE2) << "\n";
    out << "->mHasSSE3:    " << static_cast<int>(mHasSSE3) << "\n";
    out << "->mHasSSE3S:    " << static_cast<int>(mHasSSE3S) << "\n";
    out << "->mHasSSE41:    " << static_cast<int>(mHasSSE41) << "\n";
    out << "->mHasSSE42:    " << static_cast<int>(mHasSSE42) << "\n";
    out << "->mHasSSE4a:    " << static_cast<int>(mHasSSE4a) << "\n";
    out << "->mHasAltivec: " << static_cast<int>(mHasAltivec) << "\n";
    out << "->mCPUMHz:     " << mCPUMHz << "\n";
    out << "->mCPUString:  " << mCPUString << "\n";
}

std::ostream& operator<<(std::ostream& out, const XeCPUInfo& info)
{
    info.stream(out);
    return out;
}

// ---------------------------------------------------------------------------
// XeMemoryInfo

namespace
{
XeSD kilobytes(std::uint64_t bytes)
{
    // Every figure is a 32-bit integer. Sizes beyond 2 TiB are capped rather
    // than wrapped into negative numbers (a process's address space under an
    // address sanitiser reaches that easily).
    return XeSD(static_cast<std::int32_t>(std::min<std::uint64_t>(bytes / 1024, INT32_MAX)));
}
} // namespace

XeSD XeMemoryInfo::statsMapFromFigures(const XeMemoryFigures& f)
{
    XeSD stats = XeSD::newMap();
    stats["timestamp"] = XeSD(XeDate::now());
    stats["Percent Memory use"] = XeSD(static_cast<std::int32_t>(std::min<std::uint32_t>(f.mMemoryLoadPercent, 100)));
    stats["Total Physical KB"] = kilobytes(f.mTotalPhys);
    stats["Avail Physical KB"] = kilobytes(f.mAvailPhys);
    stats["Total page KB"] = kilobytes(f.mTotalPageFile);
    stats["Avail page KB"] = kilobytes(f.mAvailPageFile);
    stats["Total Virtual KB"] = kilobytes(f.mTotalVirtual);
    stats["Avail Virtual KB"] = kilobytes(f.mAvailVirtual);
    stats["Page Fault Count"] = XeSD(static_cast<std::int32_t>(std::min<std::uint64_t>(f.mPageFaultCount, INT32_MAX)));
    stats["PeakWorkingSetSize KB"] = kilobytes(f.mPeakWorkingSetSize);
    stats["WorkingSetSize KB"] = kilobytes(f.mWorkingSetSize);
    stats["QutaPeakPagedPoolUsage KB"] = kilobytes(f.mQuotaPeakPagedPoolUsage);
    stats["QuotaPagedPoolUsage KB"] = kilobytes(f.mQuotaPagedPoolUsage);
    stats["QuotaPeakNonPagedPoolUsage KB"] = kilobytes(f.mQuotaPeakNonPagedPoolUsage);
    stats["QuotaNonPagedPoolUsage KB"] = kilobytes(f.mQuotaNonPagedPoolUsage);
    stats["PagefileUsage KB"] = kilobytes(f.mPagefileUsage);
    stats["PeakPagefileUsage KB"] = kilobytes(f.mPeakPagefileUsage);
    stats["PrivateUsage KB"] = kilobytes(f.mPrivateUsage);
    return stats;
}

XeSD XeMemoryInfo::loadStatsMap()
{
    return statsMapFromFigures(readFigures());
}

XeMemoryInfo& XeMemoryInfo::refresh()
{
    mStatsMap = loadStatsMap();
    XE_DEBUGS("XeMemoryInfo") << "Populated mStatsMap:\n" << mStatsMap;
    return *this;
}

std::int32_t XeMemoryInfo::getPhysicalMemoryKB() const
{
    // Saturates: a capped figure plus 1024 must not turn negative.
    const std::int64_t kb = static_cast<std::int64_t>(mStatsMap.at("Total Physical KB").toInteger()) + 1024;
    return static_cast<std::int32_t>(std::min<std::int64_t>(kb, INT32_MAX));
}

std::int32_t XeMemoryInfo::getAvailablePhysicalMemoryKB()
{
    return loadStatsMap().at("Avail Physical KB").toInteger();
}

void XeMemoryInfo::stream(std::ostream& out) const
{
    const std::string prefix = XeError::utcTimestamp() + " <mem> ";
    std::size_t width = 0;
    for (auto it = mStatsMap.mapBegin(); it != mStatsMap.mapEnd(); ++it)
    {
        width = std::max(width, it->first.size());
    }
    ++width;

    for (auto it = mStatsMap.mapBegin(); it != mStatsMap.mapEnd(); ++it)
    {
        out << prefix << std::setw(static_cast<int>(width)) << std::right << (it->first + ":") << ' ';
        const XeSD& value = it->second;
        if (value.isInteger())
        {
            out << std::setw(12) << value.toInteger();
        }
        else if (value.isReal())
        {
            const std::ios::fmtflags flags = out.flags();
            const std::streamsize precision = out.precision();
            out << std::fixed << std::setprecision(1) << value.toReal();
            out.flags(flags);
            out.precision(precision);
        }
        else if (value.isDate())
        {
            out << value.toDate().asString();
        }
        else
        {
            out << value;
        }
        out << '\n';
    }
}

std::ostream& operator<<(std::ostream& out, const XeMemoryInfo& info)
{
    info.stream(out);
    return out;
}

// ---------------------------------------------------------------------------
// FrameWatcher

FrameWatcher::FrameWatcher() : mSlowest(std::numeric_limits<float>::max())
{
    mConnection = XeEventPumps::getInstance()->obtain("mainloop").listen(
        "FrameWatcher", [this](const XeSD& event) { return tick(event); });
}

FrameWatcher::FrameWatcher(std::function<float()> clock)
    : mClock(std::move(clock)), mSlowest(std::numeric_limits<float>::max())
{
}

float FrameWatcher::now() const
{
    return mClock ? mClock() : mTimer.elapsedSeconds();
}

bool FrameWatcher::tick(const XeSD&)
{
    const float timestamp = now();
    ++mFrames;
    if (timestamp < mSampleEnd)
    {
        return false;
    }

    const float oldStart = mSampleStart;
    const std::uint32_t frames = mFrames;
    mFrames = 0;
    mSampleStart = timestamp;
    mSampleEnd = timestamp + SAMPLE_DURATION;
    if (oldStart < 0.0f)
    {
        return false;
    }

    const float framerate = static_cast<float>(frames) / (timestamp - oldStart);
    const std::size_t held = mSamples.size();
    const float slowest = mSlowest;
    mSamples.push_back(framerate);
    mSlowest = *std::min_element(mSamples.begin(), mSamples.end());
    if (!(framerate < slowest))
    {
        return false;
    }

    std::ostringstream text;
    text << ' ';
    if (held == 0)
    {
        text << "initial framerate ";
    }
    else
    {
        text << "slowest framerate for last " << static_cast<int>(held * SAMPLE_DURATION) << " seconds ";
    }
    text << std::fixed << std::setprecision(1) << framerate << '\n';
    text << XeMemoryInfo().refresh();
    XE_INFOS("FrameWatcher") << text.str();
    return false;
}

// ---------------------------------------------------------------------------
// gzip helpers

namespace
{
constexpr std::size_t COPY_BLOCK = 32768;

struct GzCloser
{
    void operator()(gzFile file) const { gzclose(file); }
};
using GzHandle = std::unique_ptr<std::remove_pointer_t<gzFile>, GzCloser>;

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

std::string gzErrorText(gzFile file)
{
    int errnum = 0;
    const char* text = gzerror(file, &errnum);
    return text ? text : "";
}
} // namespace

bool gzip_file(const std::string& srcfile, const std::string& dstfile)
{
    const std::string tmpfile = dstfile + ".t";
    GzHandle dst(gzopen(tmpfile.c_str(), "wb"));
    if (!dst)
    {
        XE_WARNS() << "Couldn't open " << tmpfile << " for writing";
        return false;
    }
    FileHandle src(XeFile::fopen(srcfile, "rb"));
    if (!src)
    {
        return false;
    }

    std::vector<char> buffer(COPY_BLOCK);
    std::size_t bytes = 0;
    while ((bytes = std::fread(buffer.data(), 1, buffer.size(), src.get())) > 0)
    {
        if (gzwrite(dst.get(), buffer.data(), static_cast<unsigned>(bytes)) <= 0)
        {
            XE_WARNS() << "gzwrite failed: " << gzErrorText(dst.get());
            return false;
        }
    }
    if (std::ferror(src.get()))
    {
        XE_WARNS() << "Error reading " << srcfile;
        return false;
    }
    // Closing flushes the last block; a failure there is a broken file.
    if (gzclose(dst.release()) != Z_OK)
    {
        XE_WARNS() << "gzwrite failed: could not finish " << tmpfile;
        return false;
    }
    src.reset();
    // rename() replaces the destination in one step: a reader sees the old
    // file or the new one, never none.
    return XeFile::rename(tmpfile, dstfile) == 0;
}

bool gunzip_file(const std::string& srcfile, const std::string& dstfile)
{
    const std::string tmpfile = dstfile + ".t";
    GzHandle src(gzopen(srcfile.c_str(), "rb"));
    if (!src)
    {
        return false;
    }
    FileHandle dst(XeFile::fopen(tmpfile, "wb"));
    if (!dst)
    {
        return false;
    }

    std::vector<char> buffer(COPY_BLOCK);
    bool ok = true;
    while (true)
    {
        const int bytes = gzread(src.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
        if (bytes < 0)
        {
            XE_WARNS() << "Error reading " << srcfile << ": " << gzErrorText(src.get());
            ok = false;
            break;
        }
        if (bytes == 0)
        {
            // End of input: a stream cut short ends here too, with an error
            // that only the reader's state tells.
            int errnum = Z_OK;
            gzerror(src.get(), &errnum);
            if (errnum != Z_OK && errnum != Z_STREAM_END)
            {
                XE_WARNS() << "Error reading " << srcfile << ": " << gzErrorText(src.get());
                ok = false;
            }
            break;
        }
        const std::size_t written = std::fwrite(buffer.data(), 1, static_cast<std::size_t>(bytes), dst.get());
        if (written != static_cast<std::size_t>(bytes))
        {
            XE_WARNS() << "Short write on " << tmpfile << ": Wrote " << written << " of " << bytes << " bytes.";
            ok = false;
            break;
        }
    }
    if (std::fclose(dst.release()) != 0 && ok)
    {
        XE_WARNS() << "Short write on " << tmpfile;
        ok = false;
    }
    if (!ok)
    {
        // The old destination stays; the partial output goes.
        XeFile::remove(tmpfile, ENOENT);
        return false;
    }
    return XeFile::rename(tmpfile, dstfile) == 0;
}
