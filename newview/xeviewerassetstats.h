#pragma once

// Asset request statistics per region for the asset metrics report.
//
// Every asset GET falls in one of fourteen categories by asset type,
// transport (HTTP or UDP) and, for textures, whether the texture is
// temporary. The free recording functions add to statistic handles of the
// calling thread, from any thread and without locks; the single instance
// keeps one recording per region visited since the last report and turns
// them into the report body. Everything touching the instance runs on the
// main thread, which must have a thread recorder.

#include "xeassettype.h"
#include "xeinitparam.h"
#include "xesd.h"
#include "xetracerecording.h"
#include "xeuuid.h"

#include <cstdint>
#include <map>

class XeViewerAssetStats : public XeStopWatchControlsMixin<XeViewerAssetStats>
{
public:
    enum EViewerAssetCategories
    {
        EVACTextureTempHTTPGet,
        EVACTextureTempUDPGet,
        EVACTextureNonTempHTTPGet,
        EVACTextureNonTempUDPGet,
        EVACWearableHTTPGet,
        EVACWearableUDPGet,
        EVACSoundHTTPGet,
        EVACSoundUDPGet,
        EVACGestureHTTPGet,
        EVACGestureUDPGet,
        EVACLandmarkHTTPGet,
        EVACLandmarkUDPGet,
        EVACOtherHTTPGet,
        EVACOtherUDPGet,

        EVACCount
    };

    // The key of each category in a region's block.
    static const char* categoryKey(int category);

    struct AssetRequestType : public XeInitParam::Block<AssetRequestType>
    {
        Mandatory<std::int32_t> enqueued{"enqueued"};
        Mandatory<std::int32_t> dequeued{"dequeued"};
        Mandatory<std::int32_t> resp_count{"resp_count"};
        Mandatory<double> resp_min{"resp_min"};
        Mandatory<double> resp_max{"resp_max"};
        Mandatory<double> resp_mean{"resp_mean"};
        Mandatory<double> resp_mean_bytes{"resp_mean_bytes"};
    };

    struct FPSStats : public XeInitParam::Block<FPSStats>
    {
        Mandatory<std::int32_t> count{"count"};
        Mandatory<double> min{"min"};
        Mandatory<double> max{"max"};
        Mandatory<double> mean{"mean"};
    };

    struct RegionStats : public XeInitParam::Block<RegionStats>
    {
        Optional<AssetRequestType> get_texture_temp_http{"get_texture_temp_http"};
        Optional<AssetRequestType> get_texture_temp_udp{"get_texture_temp_udp"};
        Optional<AssetRequestType> get_texture_non_temp_http{"get_texture_non_temp_http"};
        Optional<AssetRequestType> get_texture_non_temp_udp{"get_texture_non_temp_udp"};
        Optional<AssetRequestType> get_wearable_http{"get_wearable_http"};
        Optional<AssetRequestType> get_wearable_udp{"get_wearable_udp"};
        Optional<AssetRequestType> get_sound_http{"get_sound_http"};
        Optional<AssetRequestType> get_sound_udp{"get_sound_udp"};
        Optional<AssetRequestType> get_gesture_http{"get_gesture_http"};
        Optional<AssetRequestType> get_gesture_udp{"get_gesture_udp"};
        Optional<AssetRequestType> get_landmark_http{"get_landmark_http"};
        Optional<AssetRequestType> get_landmark_udp{"get_landmark_udp"};
        Optional<AssetRequestType> get_other_http{"get_other_http"};
        Optional<AssetRequestType> get_other_udp{"get_other_udp"};
        Optional<FPSStats> fps{"fps"};
        Optional<std::int32_t> grid_x{"grid_x"};
        Optional<std::int32_t> grid_y{"grid_y"};
        Optional<double> duration{"duration"};

        // The category's parameter, by category index.
        Optional<AssetRequestType>& category(int index);
    };

    struct AssetStats : public XeInitParam::Block<AssetStats>
    {
        Multiple<RegionStats> regions{"regions"};
        Mandatory<double> duration{"duration"};
        Mandatory<XeUUID> session_id{"session_id"};
        Mandatory<XeUUID> agent_id{"agent_id"};
        Mandatory<std::string> message{"message"};
        Mandatory<std::int32_t> sequence{"sequence"};
        Mandatory<bool> initial{"initial"};
        Mandatory<bool> break_{"break"};
    };

    XeViewerAssetStats();
    ~XeViewerAssetStats() override;
    XeViewerAssetStats(const XeViewerAssetStats&) = delete;
    XeViewerAssetStats& operator=(const XeViewerAssetStats&) = delete;

    // The single instance: made once (nothing happens when it exists) and
    // destroyed at cleanup, which clears the global pointer.
    static void createInstance();
    static void destroyInstance();
    // The application's notice of a region change: a zero handle is ignored.
    static void setRegion(std::uint64_t region_handle);

    void switchRegion(std::uint64_t region_handle);
    std::uint64_t getRegionHandle() const { return mRegionHandle; }

    void fillReport(AssetStats& stats, bool compact_output);
    XeSD reportAsXeSD(bool compact_output);

    // Recording, from any thread.
    static int categoryOf(XeAssetType::EType at, bool with_http, bool is_temp);
    static void recordEnqueued(XeAssetType::EType at, bool with_http, bool is_temp);
    static void recordDequeued(XeAssetType::EType at, bool with_http, bool is_temp);
    static void recordServiced(XeAssetType::EType at, bool with_http, bool is_temp, std::uint64_t duration_usec,
                               double bytes);

protected:
    void onStart() override;
    void onStop() override;
    void onReset() override;

private:
    void fillRegion(std::uint64_t handle, XeTrace::Recording& rec, RegionStats& region, bool compact_output);

    std::uint64_t mRegionHandle = 0;
    XeTrace::Recording* mCurrentRecording = nullptr;
    std::map<std::uint64_t, XeTrace::Recording> mRegionRecordings;
};

extern XeViewerAssetStats* gViewerAssetStats;
