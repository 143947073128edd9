#include "xeviewerassetstats.h"

#include "xeparamsdparser.h"
#include "xetrace.h"
#include "xeunit.h"

#include <array>
#include <string>
#include <utility>

XeViewerAssetStats* gViewerAssetStats = nullptr;

namespace
{
using Seconds = XeUnit<double, XeUnits::Seconds>;
using EnqueuedHandle = XeTrace::DCCountStatHandle<double>;
using DequeuedHandle = XeTrace::DCCountStatHandle<double>;
using ResponseHandle = XeTrace::DCEventStatHandle<Seconds>;
using BytesHandle = XeTrace::DCEventStatHandle<double>;
constexpr std::size_t kCategories = XeViewerAssetStats::EVACCount;

// The handles carry no names of their own: each is "auto_name_<n>" with n
// counting handles in creation order.
std::string nextAutoName()
{
    static int counter = 0;
    return "auto_name_" + std::to_string(counter++);
}

template <typename HANDLE, std::size_t... I>
std::array<HANDLE, kCategories> makeHandles(std::index_sequence<I...>)
{
    // Elements of a braced list are made left to right, so the names follow
    // the category order.
    return {{((void)I, HANDLE(nextAutoName().c_str()))...}};
}

template <typename HANDLE>
std::array<HANDLE, kCategories> makeHandles()
{
    return makeHandles<HANDLE>(std::make_index_sequence<kCategories>());
}

// Creation order fixes the names: bytes 0-13, dequeued 14-27, enqueued
// 28-41, response time 42-55.
std::array<BytesHandle, kCategories> sBytes = makeHandles<BytesHandle>();
std::array<DequeuedHandle, kCategories> sDequeued = makeHandles<DequeuedHandle>();
std::array<EnqueuedHandle, kCategories> sEnqueued = makeHandles<EnqueuedHandle>();
std::array<ResponseHandle, kCategories> sResponse = makeHandles<ResponseHandle>();

const char* const kCategoryKeys[kCategories] = {
    "get_texture_temp_http",     "get_texture_temp_udp", "get_texture_non_temp_http",
    "get_texture_non_temp_udp",  "get_wearable_http",    "get_wearable_udp",
    "get_sound_http",            "get_sound_udp",        "get_gesture_http",
    "get_gesture_udp",           "get_landmark_http",    "get_landmark_udp",
    "get_other_http",            "get_other_udp",
};

// The viewer statistics' frame-rate sample, when the application has it.
XeTrace::StatType<XeTrace::SampleAccumulator>* fpsSample()
{
    return XeTrace::StatType<XeTrace::SampleAccumulator>::getInstance("fpssample").get();
}
} // namespace

const char* XeViewerAssetStats::categoryKey(int category)
{
    return category >= 0 && category < EVACCount ? kCategoryKeys[category] : "";
}

XeInitParam::Block<XeViewerAssetStats::RegionStats>::Optional<XeViewerAssetStats::AssetRequestType>&
XeViewerAssetStats::RegionStats::category(int index)
{
    Optional<AssetRequestType>* const params[kCategories] = {
        &get_texture_temp_http, &get_texture_temp_udp, &get_texture_non_temp_http, &get_texture_non_temp_udp,
        &get_wearable_http,     &get_wearable_udp,     &get_sound_http,            &get_sound_udp,
        &get_gesture_http,      &get_gesture_udp,      &get_landmark_http,         &get_landmark_udp,
        &get_other_http,        &get_other_udp,
    };
    return *params[index];
}

// ---------------------------------------------------------------------------
// Recording

int XeViewerAssetStats::categoryOf(XeAssetType::EType at, bool with_http, bool is_temp)
{
    const int transport = with_http ? 0 : 1;
    switch (at)
    {
    case XeAssetType::AT_TEXTURE:
        return (is_temp ? EVACTextureTempHTTPGet : EVACTextureNonTempHTTPGet) + transport;
    case XeAssetType::AT_CLOTHING:
    case XeAssetType::AT_BODYPART:
        return EVACWearableHTTPGet + transport;
    case XeAssetType::AT_SOUND:
    case XeAssetType::AT_SOUND_WAV:
        return EVACSoundHTTPGet + transport;
    case XeAssetType::AT_ANIMATION:
    case XeAssetType::AT_GESTURE:
        return EVACGestureHTTPGet + transport;
    case XeAssetType::AT_LANDMARK:
        return EVACLandmarkHTTPGet + transport;
    default:
        return EVACOtherHTTPGet + transport;
    }
}

void XeViewerAssetStats::recordEnqueued(XeAssetType::EType at, bool with_http, bool is_temp)
{
    XeTrace::add(sEnqueued[categoryOf(at, with_http, is_temp)], 1);
}

void XeViewerAssetStats::recordDequeued(XeAssetType::EType at, bool with_http, bool is_temp)
{
    XeTrace::add(sDequeued[categoryOf(at, with_http, is_temp)], 1);
}

void XeViewerAssetStats::recordServiced(XeAssetType::EType at, bool with_http, bool is_temp,
                                        std::uint64_t duration_usec, double bytes)
{
    const int category = categoryOf(at, with_http, is_temp);
    XeTrace::record(sResponse[category], Seconds(static_cast<double>(duration_usec) * 0.000001));
    XeTrace::record(sBytes[category], bytes);
}

// ---------------------------------------------------------------------------
// The instance

XeViewerAssetStats::XeViewerAssetStats()
{
    start();
}

XeViewerAssetStats::~XeViewerAssetStats()
{
    mCurrentRecording = nullptr;
    mRegionRecordings.clear();
}

void XeViewerAssetStats::createInstance()
{
    if (!gViewerAssetStats)
    {
        gViewerAssetStats = new XeViewerAssetStats();
    }
}

void XeViewerAssetStats::destroyInstance()
{
    delete gViewerAssetStats;
    gViewerAssetStats = nullptr;
}

void XeViewerAssetStats::setRegion(std::uint64_t region_handle)
{
    if (region_handle != 0 && gViewerAssetStats)
    {
        gViewerAssetStats->switchRegion(region_handle);
    }
}

void XeViewerAssetStats::onStart()
{
    if (mCurrentRecording)
    {
        mCurrentRecording->start();
    }
}

void XeViewerAssetStats::onStop()
{
    if (mCurrentRecording)
    {
        mCurrentRecording->stop();
    }
}

void XeViewerAssetStats::onReset()
{
    mCurrentRecording = nullptr;
    mRegionRecordings.clear();
    if (mRegionHandle != 0)
    {
        mCurrentRecording = &mRegionRecordings[mRegionHandle];
        mCurrentRecording->forcePlayState(getPlayState());
    }
}

void XeViewerAssetStats::switchRegion(std::uint64_t region_handle)
{
    if (region_handle == mRegionHandle)
    {
        return;
    }
    if (mCurrentRecording)
    {
        mCurrentRecording->pause();
        mCurrentRecording = nullptr;
    }
    if (region_handle != 0)
    {
        mCurrentRecording = &mRegionRecordings[region_handle];
        mCurrentRecording->forcePlayState(getPlayState());
    }
    mRegionHandle = region_handle;
}

void XeViewerAssetStats::fillRegion(std::uint64_t handle, XeTrace::Recording& rec, RegionStats& region,
                                    bool compact_output)
{
    for (int i = 0; i < EVACCount; ++i)
    {
        const std::int32_t enqueued = rec.getSampleCount(sEnqueued[i]);
        const std::int32_t dequeued = rec.getSampleCount(sDequeued[i]);
        const std::int32_t responses = rec.getSampleCount(sResponse[i]);
        if (compact_output && enqueued == 0 && dequeued == 0 && responses == 0)
        {
            continue;
        }
        AssetRequestType request;
        request.enqueued = enqueued;
        request.dequeued = dequeued;
        request.resp_count = responses;
        request.resp_min = rec.getMin(sResponse[i]);
        request.resp_max = rec.getMax(sResponse[i]);
        request.resp_mean = rec.getMean(sResponse[i]);
        request.resp_mean_bytes = rec.getMean(sBytes[i]);
        region.category(i) = request;
    }

    XeTrace::StatType<XeTrace::SampleAccumulator>* fps = fpsSample();
    const std::int32_t fps_count = fps ? static_cast<std::int32_t>(rec.getLastValue(*fps)) : 0;
    if (!compact_output || fps_count != 0)
    {
        FPSStats fps_stats;
        fps_stats.count = fps_count;
        fps_stats.min = fps ? rec.getMin(*fps) : 0.0;
        fps_stats.max = fps ? rec.getMax(*fps) : 0.0;
        fps_stats.mean = fps ? rec.getMean(*fps) : 0.0;
        region.fps = fps_stats;
    }

    region.grid_x = static_cast<std::int32_t>(static_cast<std::uint32_t>(handle >> 32) >> 8);
    region.grid_y = static_cast<std::int32_t>(static_cast<std::uint32_t>(handle & 0xFFFFFFFFu) >> 8);
    rec.update();
    region.duration = rec.getDuration();
}

void XeViewerAssetStats::fillReport(AssetStats& stats, bool compact_output)
{
    stats.regions.setProvided(true);
    for (auto& [handle, rec] : mRegionRecordings)
    {
        fillRegion(handle, rec, stats.regions.add(), compact_output);
    }
    double duration = 0.0;
    if (mCurrentRecording)
    {
        mCurrentRecording->update();
        duration = mCurrentRecording->getDuration();
    }
    stats.duration = duration;
}

XeSD XeViewerAssetStats::reportAsXeSD(bool compact_output)
{
    AssetStats stats;
    fillReport(stats, compact_output);
    XeSD sd;
    XeParamSDParser parser;
    using XeInitParam::WritePredicate;
    using XeInitParam::WriteRule;
    const WriteRule rule = compact_output
                               ? WriteRule().set(WritePredicate::Provided, true).set(WritePredicate::Empty, false)
                               : WriteRule().set(WritePredicate::Provided, true);
    parser.toSD(sd, stats, rule);
    return sd;
}
