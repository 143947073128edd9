#include "xeviewerassetstats.h"

#include "xetrace.h"
#include "xetracethreadrecorder.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
std::uint64_t handleOf(std::uint32_t grid_x, std::uint32_t grid_y)
{
    return (static_cast<std::uint64_t>(grid_x * 256u) << 32) | static_cast<std::uint64_t>(grid_y * 256u);
}

// The main thread's recorder and the single instance, fresh per test.
class ViewerAssetStatsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mRecorder = std::make_unique<XeTrace::ThreadRecorder>();
        XeViewerAssetStats::createInstance();
        ASSERT_NE(gViewerAssetStats, nullptr);
    }
    void TearDown() override
    {
        XeViewerAssetStats::destroyInstance();
        EXPECT_EQ(gViewerAssetStats, nullptr);
        mRecorder.reset();
    }

    static XeSD regionOf(XeSD report, std::size_t index) { return report["regions"][index]; }

    std::unique_ptr<XeTrace::ThreadRecorder> mRecorder;
};
} // namespace

TEST(ViewerAssetStatsCategories, TypeTransportAndTemporaryPickTheCategory)
{
    struct Case
    {
        XeAssetType::EType type;
        bool http;
        bool temp;
        const char* key;
    };
    const Case cases[] = {
        {XeAssetType::AT_TEXTURE, true, true, "get_texture_temp_http"},
        {XeAssetType::AT_TEXTURE, false, true, "get_texture_temp_udp"},
        {XeAssetType::AT_TEXTURE, true, false, "get_texture_non_temp_http"},
        {XeAssetType::AT_TEXTURE, false, false, "get_texture_non_temp_udp"},
        {XeAssetType::AT_CLOTHING, true, true, "get_wearable_http"},
        {XeAssetType::AT_BODYPART, false, false, "get_wearable_udp"},
        {XeAssetType::AT_SOUND, true, false, "get_sound_http"},
        {XeAssetType::AT_SOUND_WAV, false, true, "get_sound_udp"},
        {XeAssetType::AT_ANIMATION, true, false, "get_gesture_http"},
        {XeAssetType::AT_GESTURE, false, false, "get_gesture_udp"},
        {XeAssetType::AT_LANDMARK, true, false, "get_landmark_http"},
        {XeAssetType::AT_LANDMARK, false, false, "get_landmark_udp"},
        {XeAssetType::AT_MESH, true, true, "get_other_http"},
        {XeAssetType::AT_NOTECARD, false, false, "get_other_udp"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(XeViewerAssetStats::categoryKey(XeViewerAssetStats::categoryOf(c.type, c.http, c.temp)), c.key)
            << static_cast<int>(c.type) << c.http << c.temp;
    }
}

TEST(ViewerAssetStatsCategories, HandlesAreNamedInCreationOrder)
{
    using XeTrace::CountAccumulator;
    using XeTrace::EventAccumulator;
    for (int i : {0, 13, 42, 55})
    {
        EXPECT_NE(XeTrace::StatType<EventAccumulator>::getInstance("auto_name_" + std::to_string(i)), nullptr) << i;
    }
    for (int i : {14, 27, 28, 41})
    {
        EXPECT_NE(XeTrace::StatType<CountAccumulator>::getInstance("auto_name_" + std::to_string(i)), nullptr) << i;
    }
}

TEST_F(ViewerAssetStatsTest, WithoutARegionTheReportHoldsOnlyAZeroDuration)
{
    XeViewerAssetStats::recordEnqueued(XeAssetType::AT_SOUND, true, false);
    XeSD report = gViewerAssetStats->reportAsXeSD(true);
    EXPECT_FALSE(report.hasKey("regions"));
    ASSERT_TRUE(report.hasKey("duration"));
    EXPECT_EQ(report["duration"].toReal(), 0.0);
    EXPECT_EQ(report.size(), 1u);
}

TEST_F(ViewerAssetStatsTest, RequestsCountInTheirRegionAndCategory)
{
    XeViewerAssetStats::setRegion(handleOf(1000, 1001));
    XeViewerAssetStats::recordEnqueued(XeAssetType::AT_TEXTURE, true, true);
    XeViewerAssetStats::recordEnqueued(XeAssetType::AT_SOUND, false, false);
    XeViewerAssetStats::recordDequeued(XeAssetType::AT_SOUND, false, false);
    XeViewerAssetStats::recordServiced(XeAssetType::AT_SOUND, false, false, 2500000, 100.0);
    XeViewerAssetStats::recordServiced(XeAssetType::AT_SOUND, false, false, 500000, 300.0);
    XeViewerAssetStats::recordEnqueued(XeAssetType::AT_MESH, true, false);

    XeSD report = gViewerAssetStats->reportAsXeSD(true);
    ASSERT_EQ(report["regions"].size(), 1u);
    XeSD region = regionOf(report, 0);
    EXPECT_EQ(region["grid_x"].toInteger(), 1000);
    EXPECT_EQ(region["grid_y"].toInteger(), 1001);
    EXPECT_TRUE(region.hasKey("duration"));
    EXPECT_FALSE(region.hasKey("fps")) << "no frame-rate sample: left out of the compact report";
    EXPECT_FALSE(region.hasKey("get_wearable_http"));
    EXPECT_EQ(region["get_texture_temp_http"]["enqueued"].toInteger(), 1);
    EXPECT_EQ(region["get_other_http"]["enqueued"].toInteger(), 1);
    XeSD sound = region["get_sound_udp"];
    EXPECT_EQ(sound["enqueued"].toInteger(), 1);
    EXPECT_EQ(sound["dequeued"].toInteger(), 1);
    EXPECT_EQ(sound["resp_count"].toInteger(), 2);
    EXPECT_DOUBLE_EQ(sound["resp_max"].toReal(), 2.5);
    EXPECT_DOUBLE_EQ(sound["resp_min"].toReal(), 0.5);
    EXPECT_DOUBLE_EQ(sound["resp_mean"].toReal(), 1.5);
    EXPECT_DOUBLE_EQ(sound["resp_mean_bytes"].toReal(), 200.0);

    // The full form lists every category and the frame rate, zeros included.
    XeSD full = gViewerAssetStats->reportAsXeSD(false);
    XeSD full_region = regionOf(full, 0);
    EXPECT_EQ(full_region["get_wearable_udp"]["enqueued"].toInteger(), 0);
    EXPECT_TRUE(full_region["get_wearable_udp"].hasKey("resp_mean"));
    EXPECT_TRUE(full_region.hasKey("fps"));
}

TEST_F(ViewerAssetStatsTest, ARegionVisitedAgainResumesItsRecording)
{
    const std::uint64_t a = handleOf(1000, 1000);
    const std::uint64_t b = handleOf(999, 1000);
    XeViewerAssetStats::setRegion(a);
    XeViewerAssetStats::recordEnqueued(XeAssetType::AT_LANDMARK, true, false);
    XeSD first = gViewerAssetStats->reportAsXeSD(true);
    const double first_stay = regionOf(first, 0)["duration"].toReal();

    XeViewerAssetStats::setRegion(b);
    XeViewerAssetStats::recordEnqueued(XeAssetType::AT_LANDMARK, true, false);
    XeViewerAssetStats::setRegion(0); // ignored
    EXPECT_EQ(gViewerAssetStats->getRegionHandle(), b);
    XeViewerAssetStats::setRegion(a);
    gViewerAssetStats->switchRegion(a); // the same region changes nothing
    XeViewerAssetStats::recordEnqueued(XeAssetType::AT_LANDMARK, true, false);

    XeSD report = gViewerAssetStats->reportAsXeSD(true);
    ASSERT_EQ(report["regions"].size(), 2u) << "one entry per region, however often visited";
    // Ascending handle order: b's x is the smaller.
    EXPECT_EQ(regionOf(report, 0)["grid_x"].toInteger(), 999);
    EXPECT_EQ(regionOf(report, 0)["get_landmark_http"]["enqueued"].toInteger(), 1);
    XeSD again = regionOf(report, 1);
    EXPECT_EQ(again["get_landmark_http"]["enqueued"].toInteger(), 2);
    EXPECT_GE(again["duration"].toReal(), first_stay);
    EXPECT_GE(report["duration"].toReal(), first_stay) << "the report's duration is the current region's";

    // A new interval keeps only the current region, afresh.
    gViewerAssetStats->restart();
    XeSD next = gViewerAssetStats->reportAsXeSD(true);
    ASSERT_EQ(next["regions"].size(), 1u);
    EXPECT_EQ(regionOf(next, 0)["grid_x"].toInteger(), 1000);
    EXPECT_FALSE(regionOf(next, 0).hasKey("get_landmark_http"));
}

TEST_F(ViewerAssetStatsTest, CreatingTwiceKeepsTheInstance)
{
    XeViewerAssetStats* first = gViewerAssetStats;
    XeViewerAssetStats::createInstance();
    EXPECT_EQ(gViewerAssetStats, first);
    EXPECT_TRUE(first->isStarted());
}
