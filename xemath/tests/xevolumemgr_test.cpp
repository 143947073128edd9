#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xelogcapture.h"
#include "xepointer.h"
#include "xevolumemgr.h"

namespace
{
XeVolumeParams shape(uint8_t profile, uint8_t path, float hollow = 0.f)
{
    XeVolumeParams params;
    params.setType(profile, path);
    params.setHollow(hollow);
    return params;
}

XeVolumeParams box()
{
    return shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE);
}

XeVolumeParams sphere()
{
    return shape(Xe_PCODE_PROFILE_CIRCLE_HALF, Xe_PCODE_PATH_CIRCLE);
}

XeVolumeParams hollowTube()
{
    return shape(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_CIRCLE, 0.5f);
}

// Error records end the process; the death tests send them to stderr so
// that the expected text can be matched there.
void recordToStderr()
{
    XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
}

void expectLODRefs(const XeVolumeLODGroup* group, std::vector<int32_t> expected)
{
    ASSERT_NE(group, nullptr);
    for (int32_t i = 0; i < XeVolumeLODGroup::NUM_LODS; ++i)
    {
        EXPECT_EQ(group->mLODRefs[i], expected[static_cast<size_t>(i)]) << "level " << i;
    }
}
} // namespace

class VolumeMgr : public LogRecordsTest
{
protected:
    XeVolumeMgr mMgr;
};

TEST_F(VolumeMgr, EqualParametersShareOneVolumePerLevel)
{
    XeVolume* first = mMgr.refVolume(box(), 2);
    XeVolume* second = mMgr.refVolume(box(), 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_FLOAT_EQ(first->getDetail(), 2.5f);
    EXPECT_FALSE(first->isUnique());
    EXPECT_GT(first->getNumVolumeFaces(), 0);

    XeVolumeLODGroup* group = mMgr.findGroup(box());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->mRefs, 2);
    expectLODRefs(group, {0, 0, 2, 0});
    EXPECT_EQ(*group->getVolumeParams(), box());

    // Other levels of the same shape join the same group with volumes of
    // their own; another shape gets another group.
    XeVolume* coarse = mMgr.refVolume(box(), 0);
    XeVolume* fine = mMgr.refVolume(box(), 3);
    EXPECT_EQ(mMgr.findGroup(box()), group);
    EXPECT_FLOAT_EQ(coarse->getDetail(), 1.0f);
    EXPECT_FLOAT_EQ(fine->getDetail(), 4.0f);
    EXPECT_NE(coarse, first);
    EXPECT_NE(fine, first);
    EXPECT_EQ(group->mRefs, 4);
    expectLODRefs(group, {1, 0, 2, 1});

    XeVolume* other = mMgr.refVolume(sphere(), 2);
    EXPECT_NE(other, first);
    EXPECT_NE(mMgr.findGroup(sphere()), group);
    EXPECT_EQ(other->getParams(), sphere());

    // Balanced releases remove each group with its last reference.
    for (XeVolume* volume : {first, second, coarse})
    {
        mMgr.unrefVolume(volume);
        EXPECT_EQ(mMgr.findGroup(box()), group);
    }
    mMgr.unrefVolume(fine);
    EXPECT_EQ(mMgr.findGroup(box()), nullptr);
    EXPECT_NE(mMgr.findGroup(sphere()), nullptr);
    mMgr.unrefVolume(other);
    EXPECT_EQ(mMgr.findGroup(sphere()), nullptr);

    EXPECT_TRUE(mMgr.cleanup());
    EXPECT_TRUE(mRecorder->mRecords.empty());
}

TEST_F(VolumeMgr, CallerReferenceKeepsVolumeAfterGroupIsGone)
{
    XePointer<XeVolume> held = mMgr.refVolume(box(), 1);
    mMgr.unrefVolume(held.get());
    EXPECT_EQ(mMgr.findGroup(box()), nullptr);
    EXPECT_EQ(held->getNumRefs(), 1);
    EXPECT_FLOAT_EQ(held->getDetail(), 1.5f);
}

TEST_F(VolumeMgr, ReleasedLevelStaysCachedInItsGroup)
{
    mMgr.refVolume(box(), 0); // keeps the group alive
    XeVolumeLODGroup* group = mMgr.findGroup(box());
    ASSERT_NE(group, nullptr);

    XeVolume* probed = group->refLOD(1);
    ASSERT_NE(probed, nullptr);
    EXPECT_FLOAT_EQ(probed->getDetail(), 1.5f);
    EXPECT_TRUE(group->derefLOD(probed));
    EXPECT_EQ(group->mRefs, 1);
    expectLODRefs(group, {1, 0, 0, 0});
    EXPECT_EQ(group->mVolumeLODs[1].get(), probed);

    EXPECT_EQ(group->refLOD(1), probed);
    EXPECT_EQ(mMgr.refVolume(box(), 1), probed);
    expectLODRefs(group, {1, 2, 0, 0});
    EXPECT_EQ(group->mRefs, 3);
}

TEST_F(VolumeMgr, UniqueVolumesAreIgnored)
{
    XeVolume* shared = mMgr.refVolume(box(), 2);
    XePointer<XeVolume> unique = new XeVolume(box(), 2.5f, false, true);

    mMgr.unrefVolume(unique.get());
    mMgr.unrefVolume(nullptr);

    XeVolumeLODGroup* group = mMgr.findGroup(box());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->mRefs, 1);
    expectLODRefs(group, {0, 0, 1, 0});
    EXPECT_EQ(unique->getNumRefs(), 1);
    EXPECT_TRUE(mRecorder->mRecords.empty());
    mMgr.unrefVolume(shared);
}

TEST_F(VolumeMgr, LevelOutsideTheTablesUsesTheNearestLevel)
{
    XeVolume* above = mMgr.refVolume(box(), 7);
    XeVolume* below = mMgr.refVolume(box(), -1);
    EXPECT_FLOAT_EQ(above->getDetail(), 4.0f);
    EXPECT_FLOAT_EQ(below->getDetail(), 1.0f);
    expectLODRefs(mMgr.findGroup(box()), {1, 0, 0, 1});
    mMgr.unrefVolume(above);
    mMgr.unrefVolume(below);
    EXPECT_EQ(mMgr.findGroup(box()), nullptr);
}

TEST_F(VolumeMgr, CleanupReportsAndClearsRemainingReferences)
{
    mMgr.refVolume(box(), 1);
    mMgr.refVolume(box(), 2);
    mMgr.refVolume(box(), 2);
    std::ostringstream params_text;
    params_text << box();

    EXPECT_FALSE(mMgr.cleanup());
    EXPECT_EQ(mMgr.findGroup(box()), nullptr);

    const std::vector<std::string> expected = {"Volume group has remaining refs:3", " LOD 1 refs = 1",
                                               " LOD 2 refs = 2", params_text.str()};
    std::vector<std::string> warnings;
    for (const auto& record : mRecorder->mRecords)
    {
        EXPECT_EQ(record.first, XeError::LEVEL_WARN) << record.second;
        warnings.push_back(record.second);
    }
    ASSERT_EQ(warnings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NE(warnings[i].find(expected[i]), std::string::npos) << warnings[i];
    }

    mRecorder->mRecords.clear();
    EXPECT_TRUE(mMgr.cleanup());
    EXPECT_TRUE(mRecorder->mRecords.empty());

    // The manager is usable again after a clean-up.
    XeVolume* again = mMgr.refVolume(box(), 1);
    mMgr.unrefVolume(again);
    EXPECT_TRUE(mMgr.cleanup());
}

TEST_F(VolumeMgr, CleanupRefsDropsOnlyReferencedLevels)
{
    XeVolumeLODGroup group(hollowTube());
    XeVolume* cached = group.refLOD(0);
    group.derefLOD(cached);
    group.refLOD(3);

    EXPECT_FALSE(group.cleanupRefs());
    EXPECT_EQ(group.mRefs, 0);
    expectLODRefs(&group, {0, 0, 0, 0});
    EXPECT_EQ(group.mVolumeLODs[0].get(), cached);
    EXPECT_TRUE(group.mVolumeLODs[3].isNull());
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Volume group has remaining refs:1"), 1);
    EXPECT_EQ(count(XeError::LEVEL_WARN, " LOD 3 refs = 1"), 1);
    EXPECT_EQ(count(XeError::LEVEL_WARN, " LOD 0 refs"), 0);

    EXPECT_TRUE(group.cleanupRefs());
}

TEST_F(VolumeMgr, DestructionWithRemainingReferencesWarnsAndFreesEverything)
{
    {
        XeVolumeMgr mgr;
        mgr.enableLocking();
        mgr.refVolume(sphere(), 3);
        mgr.refVolume(box(), 0);
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Volume group has remaining refs:1"), 2);
}

TEST(VolumeLODGroupTables, LevelsAndScales)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float tangent;
        int32_t level;
    } tangents[] = {{-1.f, 0}, {0.f, 0},  {0.03f, 0}, {0.031f, 1}, {0.06f, 1}, {0.061f, 2},
                    {0.24f, 2}, {0.25f, 3}, {10.f, 3},  {nan, 0}};
    for (const auto& c : tangents)
    {
        EXPECT_EQ(XeVolumeLODGroup::detailFromTangent(c.tangent), c.level) << c.tangent;
    }

    const struct
    {
        float scale;
        int32_t level;
    } scales[] = {{0.5f, 0}, {1.0f, 0}, {1.49f, 0}, {1.5f, 1}, {2.4f, 1}, {2.5f, 2},
                  {3.9f, 2}, {4.0f, 3}, {100.f, 3}, {nan, 0}};
    for (const auto& c : scales)
    {
        EXPECT_EQ(XeVolumeLODGroup::detailFromScale(c.scale), c.level) << c.scale;
    }

    const float level_scales[] = {1.0f, 1.5f, 2.5f, 4.0f};
    for (int32_t level = 0; level < XeVolumeLODGroup::NUM_LODS; ++level)
    {
        EXPECT_EQ(XeVolumeLODGroup::scaleFromDetail(level), level_scales[level]);
        // Each level's scale leads back to the level.
        EXPECT_EQ(XeVolumeLODGroup::detailFromScale(level_scales[level]), level);
    }
    EXPECT_EQ(XeVolumeLODGroup::scaleFromDetail(-1), 1.0f);
    EXPECT_EQ(XeVolumeLODGroup::scaleFromDetail(4), 4.0f);
}

TEST(VolumeMgrThreads, BalancedUseFromManyThreadsEndsEmpty)
{
    XeVolumeMgr mgr;
    mgr.enableLocking();
    const std::vector<XeVolumeParams> shapes = {box(), sphere(), hollowTube()};
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&mgr, &shapes, t]
            {
                // Each round holds a reference on every shape at once, so
                // groups are shared between threads as well as created and
                // removed while other threads use the manager.
                for (int round = 0; round < kRounds; ++round)
                {
                    std::vector<XeVolume*> held;
                    for (size_t s = 0; s < shapes.size(); ++s)
                    {
                        const int32_t level = static_cast<int32_t>((t + round + s) % XeVolumeLODGroup::NUM_LODS);
                        held.push_back(mgr.refVolume(shapes[s], level));
                        EXPECT_NE(mgr.findGroup(shapes[s]), nullptr);
                    }
                    for (XeVolume* volume : held)
                    {
                        mgr.unrefVolume(volume);
                    }
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }

    for (const XeVolumeParams& params : shapes)
    {
        EXPECT_EQ(mgr.findGroup(params), nullptr);
    }
    EXPECT_TRUE(mgr.cleanup());
}

TEST(VolumeMgrDeathTest, UnbalancedUseIsFatal)
{
    EXPECT_DEATH(
        {
            recordToStderr();
            XeVolumeMgr mgr;
            XePointer<XeVolume> stray = new XeVolume(box(), 1.f);
            mgr.unrefVolume(stray.get());
        },
        "Warning! Tried to cleanup unknown volume type! \\{profileparams = ");
    EXPECT_DEATH(
        {
            recordToStderr();
            XeVolumeLODGroup group(box());
            XePointer<XeVolume> stray = new XeVolume(box(), 1.f);
            group.derefLOD(stray.get());
        },
        "ASSERT \\(mRefs > 0\\)");
    EXPECT_DEATH(
        {
            recordToStderr();
            XeVolumeLODGroup group(box());
            group.refLOD(0);
            XePointer<XeVolume> stray = new XeVolume(box(), 1.f);
            group.derefLOD(stray.get());
        },
        "Deref of non-matching LOD in volume LOD group");
    EXPECT_DEATH(
        {
            recordToStderr();
            XeVolumeLODGroup group(box());
            group.refLOD(2);
        },
        "ASSERT \\(mLODRefs\\[i\\] == 0\\)");
}
