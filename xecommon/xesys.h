#pragma once

// What the program knows about the machine it runs on: the operating
// system's name and version, the processor's extensions and clock, a snapshot
// of system and process memory figures; a watch that logs the memory snapshot
// whenever the frame rate falls below anything seen in the last ten minutes;
// and the gzip file helpers used for on-disk caches.

#include "xeerror.h"
#include "xeevents.h"
#include "xeprocessorinfo.h"
#include "xesd.h"
#include "xesingleton.h"
#include "xetimer.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

class XeOSInfo : public XeSingleton<XeOSInfo>
{
    friend class XeSingleton<XeOSInfo>;

public:
    XE_LOG_CLASS(XeOSInfo);

    // The raw facts the names are built from; the platform reader fills them.
    struct Facts
    {
        std::string mDistribution; // the system's own pretty name, may be empty
        std::string mSysName;      // kernel name, "Linux"
        std::string mRelease;      // kernel release, "6.1.0-18-amd64"
        std::string mMachine;      // architecture, "x86_64"
    };

    // The names and version as they follow from the facts.
    struct Description
    {
        std::int32_t mMajorVer = 0;
        std::int32_t mMinorVer = 0;
        std::int32_t mBuild = 0;
        std::string mOSString;
        std::string mOSStringSimple;
        std::string mOSVersionString;
    };
    static Description describe(const Facts& facts);
    static Facts readFacts();

    const std::string& getOSString() const { return mDescription.mOSString; }
    const std::string& getOSStringSimple() const { return mDescription.mOSStringSimple; }
    const std::string& getOSVersionString() const { return mDescription.mOSVersionString; }
    std::int32_t getOSBitness() const { return mOSBitness; }
    std::int32_t getMajorVer() const { return mDescription.mMajorVer; }
    std::int32_t getMinorVer() const { return mDescription.mMinorVer; }
    std::int32_t getBuild() const { return mDescription.mBuild; }

private:
    XeOSInfo();
    void mustDeclareAsSingleton() override {}

    Description mDescription; // the names and version of this machine
    std::int32_t mOSBitness = 64;
};

std::ostream& operator<<(std::ostream& out, const XeOSInfo& info);

class XeCPUInfo
{
public:
    XE_LOG_CLASS(XeCPUInfo);

    // What this process's processor probe found.
    XeCPUInfo() : XeCPUInfo(XeProcessorInfo()) {}

    // Copies what the processor-information service found. PROCESSOR_INFO
    // answers the service's queries (extension tests, frequency, family and
    // brand names, feature description); the service probes once per
    // process, so its description is kept rather than asked for again.
    template <typename PROCESSOR_INFO>
    explicit XeCPUInfo(const PROCESSOR_INFO& proc)
    {
        mHasSSE = proc.hasSSE();
        mHasSSE2 = proc.hasSSE2();
        mHasSSE3 = proc.hasSSE3();
        mHasSSE3S = proc.hasSSE3S();
        mHasSSE41 = proc.hasSSE41();
        mHasSSE42 = proc.hasSSE42();
        mHasSSE4a = proc.hasSSE4a();
        mHasAltivec = proc.hasAltivec();
        mCPUMHz = proc.getCPUFrequency();
        mFamily = proc.getCPUFamilyName();
        mFeatureDescription = proc.getCPUFeatureDescription();
        finish(proc.getCPUBrandName());
    }

    bool hasAltivec() const { return mHasAltivec; }
    bool hasSSE() const { return mHasSSE; }
    bool hasSSE2() const { return mHasSSE2; }
    bool hasSSE3() const { return mHasSSE3; }
    bool hasSSE3S() const { return mHasSSE3S; }
    bool hasSSE41() const { return mHasSSE41; }
    bool hasSSE42() const { return mHasSSE42; }
    bool hasSSE4a() const { return mHasSSE4a; }
    double getMHz() const { return mCPUMHz; }
    std::string getCPUString() const { return mCPUString; }
    const std::string& getFamily() const { return mFamily; }
    const XeSD& getSSEVersions() const { return mSSEVersions; }

    void stream(std::ostream& out) const;

private:
    // Builds the display name and the SSE list from the copied flags.
    void finish(const std::string& brand);

    bool mHasSSE = false;
    bool mHasSSE2 = false;
    bool mHasSSE3 = false;
    bool mHasSSE3S = false;
    bool mHasSSE41 = false;
    bool mHasSSE42 = false;
    bool mHasSSE4a = false;
    bool mHasAltivec = false;
    double mCPUMHz = 0.0;
    std::string mFamily;
    std::string mCPUString;
    XeSD mSSEVersions;
    std::string mFeatureDescription;
};

std::ostream& operator<<(std::ostream& out, const XeCPUInfo& info);

// The processor as probed once at start-up.
extern XeCPUInfo gSysCPU;

// The raw memory figures in bytes, as the platform reports them. Figures the
// platform has no counterpart for stay 0.
struct XeMemoryFigures
{
    std::uint32_t mMemoryLoadPercent = 0;
    std::uint64_t mTotalPhys = 0;
    std::uint64_t mAvailPhys = 0;
    std::uint64_t mTotalPageFile = 0;
    std::uint64_t mAvailPageFile = 0;
    std::uint64_t mTotalVirtual = 0;
    std::uint64_t mAvailVirtual = 0;
    std::uint64_t mPageFaultCount = 0; // a count, not bytes
    std::uint64_t mPeakWorkingSetSize = 0;
    std::uint64_t mWorkingSetSize = 0;
    std::uint64_t mQuotaPeakPagedPoolUsage = 0;
    std::uint64_t mQuotaPagedPoolUsage = 0;
    std::uint64_t mQuotaPeakNonPagedPoolUsage = 0;
    std::uint64_t mQuotaNonPagedPoolUsage = 0;
    std::uint64_t mPagefileUsage = 0;
    std::uint64_t mPeakPagefileUsage = 0;
    std::uint64_t mPrivateUsage = 0;
};

class XeMemoryInfo
{
public:
    XE_LOG_CLASS(XeMemoryInfo);

    // Holds an empty map until refresh().
    XeMemoryInfo() = default;

    XeMemoryInfo& refresh();
    // A new snapshot of the system and this process.
    static XeSD loadStatsMap();
    // The snapshot map for figures in bytes (sizes in KB, system sizes capped
    // to what a 32-bit integer holds).
    static XeSD statsMapFromFigures(const XeMemoryFigures& figures);
    static XeMemoryFigures readFigures();

    // "Total Physical KB" of this snapshot plus 1024.
    std::int32_t getPhysicalMemoryKB() const;
    // "Avail Physical KB" of a new snapshot.
    static std::int32_t getAvailablePhysicalMemoryKB();

    const XeSD& getStatsMap() const { return mStatsMap; }
    // Replaces the snapshot (tests, and callers that took their own).
    void setStatsMap(const XeSD& map) { mStatsMap = map; }

    void stream(std::ostream& out) const;

private:
    XeSD mStatsMap;
};

std::ostream& operator<<(std::ostream& out, const XeMemoryInfo& info);

// The snapshot taken once at start-up; the memory module reads its physical
// memory figure.
extern XeMemoryInfo gSysMemory;

// Counts frames on the "mainloop" pump in 20-second windows, keeps the rates
// of the last 30 windows and logs the memory snapshot whenever a window's
// rate is the slowest of those.
class FrameWatcher
{
public:
    XE_LOG_CLASS(FrameWatcher);

    static constexpr float SAMPLE_DURATION = 20.0f;
    static constexpr std::size_t MAX_SAMPLES = 30;

    // Listens on "mainloop" as "FrameWatcher", timed by its own timer.
    FrameWatcher();
    // Times with the given clock (seconds) and listens nowhere; the owner
    // calls tick().
    explicit FrameWatcher(std::function<float()> clock);

    // One frame's bookkeeping; always false, so that other listeners see the
    // frame as well.
    bool tick(const XeSD& event = XeSD());

    float getSlowest() const { return mSlowest; }
    const boost::circular_buffer<float>& getSamples() const { return mSamples; }

private:
    float now() const;

    XeTempBoundListener mConnection;
    XeTimer mTimer;
    std::function<float()> mClock;
    float mSampleStart = -1.0f;
    float mSampleEnd = 0.0f;
    std::uint32_t mFrames = 0;
    boost::circular_buffer<float> mSamples{MAX_SAMPLES};
    float mSlowest;
};

// Compresses srcfile into dstfile (UTF-8 names) through "<dstfile>.t".
bool gzip_file(const std::string& srcfile, const std::string& dstfile);
// Decompresses srcfile into dstfile through "<dstfile>.t". A damaged or
// truncated source leaves dstfile as it was.
bool gunzip_file(const std::string& srcfile, const std::string& dstfile);
