#include "xethrottle.h"

#include "xetimer.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// The message clock the throttles read, moved by hand.
double gNow = 0.0;
int gRefreshes = 0;

double fake_clock(bool refresh)
{
    if (refresh)
    {
        ++gRefreshes;
    }
    return gNow;
}

class ThrottleClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A clock far from zero, so elapsed times are differences of large
        // readings as they are in a long session.
        gNow = 1.0e6;
        gRefreshes = 0;
        set_throttle_clock(&fake_clock);
    }
    void TearDown() override { set_throttle_clock(nullptr); }

    static void advance(double seconds) { gNow += seconds; }
};

using Group = XeThrottleGroup;
using XeThrottleTest = ThrottleClockTest;
using XeThrottleGroupTest = ThrottleClockTest;

TEST(ThrottleClock, WithoutAnInstalledClockReadsTheProcessClock)
{
    set_throttle_clock(nullptr);
    const double before = static_cast<double>(XeTimer::totalMicroseconds()) * 0.000001;
    const double reading = throttle_time_seconds(false);
    const double after = static_cast<double>(XeTimer::totalMicroseconds()) * 0.000001;
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
}

TEST_F(XeThrottleTest, OnlyConstructionAsksForAFreshReading)
{
    XeThrottle throttle(8000.f);
    XeThrottleGroup group;
    EXPECT_EQ(gRefreshes, 1);
    throttle.isOverBudget(1.f);
    throttle.charge(1.f);
    throttle.setRate(1.f);
    group.isOverBudget(Group::TASK, 1.f);
    group.charge(Group::TASK, 1.f);
    advance(2.0);
    group.adjustRates();
    group.resetRates();
    EXPECT_EQ(gRefreshes, 1);
}

// A new throttle has nothing available; budget accrues at the rate up to the
// look-ahead of 0.25 s, and a full look-ahead allows any send.
TEST_F(XeThrottleTest, NewThrottleFillsUpToItsLookahead)
{
    struct Case
    {
        double at; // seconds after construction
        float bits;
        bool over;
    };
    const std::vector<Case> cases = {
        {0.0, 8000.f, true}, // nothing yet, 0 <= bits
        {0.0, 0.f, true},
        {0.125, 999.f, false}, // 1000 available
        {0.125, 1000.f, true},
        {0.25, 8000.f, false}, // full cap of 2000 allows more than the cap
        {10.0, 1.0e6f, false},
    };
    for (const Case& c : cases)
    {
        gNow = 1.0e6;
        XeThrottle throttle(8000.f);
        gNow += c.at;
        EXPECT_EQ(throttle.isOverBudget(c.bits), c.over) << c.at << "s, " << c.bits << " bits";
        EXPECT_EQ(throttle.getAvailableBits(), 0.f) << "isOverBudget must not change the budget";
    }
}

TEST_F(XeThrottleTest, ChargeCapsIdleBudgetAndMayOverdraw)
{
    XeThrottle throttle(8000.f);
    advance(10.0);
    // Ten idle seconds are worth only the 2000-bit cap.
    EXPECT_FALSE(throttle.charge(5000.f));
    EXPECT_EQ(throttle.getAvailableBits(), -3000.f);
    EXPECT_TRUE(throttle.isOverBudget(1.f));
    advance(0.375); // back to 0
    EXPECT_TRUE(throttle.isOverBudget(0.f));
    advance(0.125); // 1000 available
    EXPECT_FALSE(throttle.isOverBudget(1.f));

    // Not full: a charge reports exhaustion when it takes all that was there.
    EXPECT_TRUE(throttle.charge(1000.f));
    EXPECT_EQ(throttle.getAvailableBits(), 0.f);
    advance(0.125);
    EXPECT_FALSE(throttle.charge(500.f));
    EXPECT_EQ(throttle.getAvailableBits(), 500.f);
}

TEST_F(XeThrottleTest, SetRateSettlesAtTheOldRateWithoutCap)
{
    XeThrottle throttle(1000.f);
    advance(2.0);
    throttle.setRate(4000.f);
    // 2 s at 1000 bit/s, beyond the 250-bit cap of the old rate.
    EXPECT_EQ(throttle.getAvailableBits(), 2000.f);
    EXPECT_EQ(throttle.getRate(), 4000.f);
    advance(0.5);
    EXPECT_FALSE(throttle.isOverBudget(3999.f)); // 2000 + 0.5 s at 4000
    // The next charge caps again, at the new rate's 1000 bits.
    EXPECT_FALSE(throttle.charge(100.f));
    EXPECT_EQ(throttle.getAvailableBits(), 900.f);
}

TEST_F(XeThrottleGroupTest, StartsFullAtTheDefaultRates)
{
    XeThrottleGroup group;
    for (std::int32_t c = 0; c < Group::CATEGORY_COUNT; ++c)
    {
        EXPECT_EQ(group.getCurrentBPS(c), Group::sDefaultBPS[c]);
        EXPECT_EQ(group.getNominalBPS(c), Group::sDefaultBPS[c]);
        EXPECT_EQ(group.getAvailableBits(c), Group::sDefaultBPS[c]);
    }
    EXPECT_EQ(group.getCurrentBPS(Group::RESEND), 100000.f);
    EXPECT_EQ(group.getCurrentBPS(Group::TASK), 4000.f);
    EXPECT_EQ(group.getCurrentBPS(Group::ASSET), 100000.f);
}

TEST_F(XeThrottleGroupTest, FullCategoryAllowsOneSendThenRefillsAtItsRate)
{
    XeThrottleGroup group;
    // 4000 bit/s with 4000 available: a full second's budget allows any send.
    EXPECT_FALSE(group.isOverBudget(Group::LAND, 10000.f));
    EXPECT_FALSE(group.charge(Group::LAND, 10000.f));
    EXPECT_EQ(group.getAvailableBits(Group::LAND), -6000.f);
    EXPECT_TRUE(group.isOverBudget(Group::LAND, 1.f));
    EXPECT_FALSE(group.isOverBudget(Group::WIND, 1.f)) << "categories are independent";

    advance(1.5); // back to 0
    EXPECT_TRUE(group.isOverBudget(Group::LAND, 0.f));
    advance(0.25); // 1000
    EXPECT_FALSE(group.isOverBudget(Group::LAND, 999.f));
    EXPECT_TRUE(group.isOverBudget(Group::LAND, 1000.f));
    // Not full: a charge that takes all there was reports exhaustion.
    EXPECT_TRUE(group.charge(Group::LAND, 1000.f));
    EXPECT_EQ(group.getAvailableBits(Group::LAND), 0.f);
}

TEST_F(XeThrottleGroupTest, IdleBudgetIsCappedAtOneSecond)
{
    XeThrottleGroup group;
    EXPECT_FALSE(group.charge(Group::TASK, 4000.f));
    advance(30.0);
    EXPECT_FALSE(group.isOverBudget(Group::TASK, 1.f));
    EXPECT_EQ(group.getAvailableBits(Group::TASK), 4000.f);
    EXPECT_FALSE(group.charge(Group::TASK, 3000.f));
    EXPECT_EQ(group.getAvailableBits(Group::TASK), 1000.f);
}

TEST_F(XeThrottleGroupTest, AdjustsAtMostOnceASecond)
{
    XeThrottleGroup group;
    advance(0.5);
    EXPECT_FALSE(group.adjustRates());
    advance(1.5);
    EXPECT_TRUE(group.adjustRates()); // two quiet seconds: nothing moves
    for (std::int32_t c = 0; c < Group::CATEGORY_COUNT; ++c)
    {
        EXPECT_EQ(group.getCurrentBPS(c), Group::sDefaultBPS[c]) << c;
    }
    advance(0.5);
    EXPECT_FALSE(group.adjustRates());
    advance(0.5);
    EXPECT_TRUE(group.adjustRates());
}

// One adjustment period from the default rates: the bits charged to each
// category, then the rates that the adjustment leaves.
struct AdjustCase
{
    std::string name;
    std::array<float, Group::CATEGORY_COUNT> sent;
    std::array<float, Group::CATEGORY_COUNT> rates;
};

void PrintTo(const AdjustCase& c, std::ostream* os)
{
    *os << c.name;
}

class XeThrottleGroupAdjustTest : public ThrottleClockTest,
                                  public ::testing::WithParamInterface<AdjustCase>
{
};

TEST_P(XeThrottleGroupAdjustTest, MovesBandwidthToBusyCategories)
{
    const AdjustCase& c = GetParam();
    XeThrottleGroup group;
    advance(0.5);
    for (std::int32_t i = 0; i < Group::CATEGORY_COUNT; ++i)
    {
        if (c.sent[i] > 0.f)
        {
            group.charge(i, c.sent[i]);
        }
    }
    advance(0.5);
    ASSERT_TRUE(group.adjustRates());
    for (std::int32_t i = 0; i < Group::CATEGORY_COUNT; ++i)
    {
        EXPECT_NEAR(group.getCurrentBPS(i), c.rates[i], 0.5f) << "category " << i;
        EXPECT_EQ(group.getNominalBPS(i), Group::sDefaultBPS[i]);
    }
}

// Categories in order: Resend, Land, Wind, Cloud, Task, Texture, Asset.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, XeThrottleGroupAdjustTest,
    ::testing::Values(
        // "Resend" gives 0.9 x (100000 - 10000); "Land", "Task" and "Texture"
        // give nothing (their minimums exceed their rates), "Wind" and
        // "Cloud" give 0; "Asset" takes it all, below its 400000 cap.
        AdjustCase{"OnlyAssetBusy",
                   {0, 0, 0, 0, 0, 0, 100000},
                   {19000, 4000, 4000, 4000, 4000, 4000, 181000}},
        // "Land" would get 166000 but is capped at 16000; the 150000 cut off
        // goes to "Task" without a cap.
        AdjustCase{"CapCutOffGoesToTask",
                   {0, 4000, 0, 0, 0, 0, 0},
                   {19000, 16000, 4000, 4000, 154000, 4000, 19000}},
        // Nothing to give (the idle ones sit at or below their minimums), so
        // the busy "Texture" is only raised to its minimum.
        AdjustCase{"BusyCategoryRaisedToItsMinimum",
                   {75000, 0, 0, 0, 0, 3000, 75000},
                   {100000, 4000, 4000, 4000, 4000, 10000, 100000}},
        // Two busy categories share the 81000 from "Resend" by nominal rate:
        // "Asset" 100000/104000 of it, "Texture" 4000/104000 (3115), which
        // still leaves "Texture" below its minimum.
        AdjustCase{"BusyCategoriesShareByNominalRate",
                   {0, 0, 0, 0, 0, 3000, 100000},
                   {19000, 4000, 4000, 4000, 4000, 10000, 177884.6f}}),
    [](const ::testing::TestParamInfo<AdjustCase>& info) { return info.param.name; });

TEST_F(XeThrottleGroupTest, QuietSecondsReturnSurplusAndResetRestoresDefaults)
{
    XeThrottleGroup group;
    group.charge(Group::LAND, 4000.f);
    advance(1.0);
    ASSERT_TRUE(group.adjustRates());
    ASSERT_NEAR(group.getCurrentBPS(Group::TASK), 154000.f, 0.5f);

    // Nobody busy now: "Land" (16000) and "Task" (154000) each give a quarter
    // of their surplus over nominal, 3000 and 37500; "Resend" and "Asset",
    // the only ones below nominal, share it equally by their equal nominals.
    advance(1.0);
    ASSERT_TRUE(group.adjustRates());
    const std::array<float, Group::CATEGORY_COUNT> expected = {39250, 13000, 4000, 4000, 116500, 4000, 39250};
    for (std::int32_t i = 0; i < Group::CATEGORY_COUNT; ++i)
    {
        EXPECT_NEAR(group.getCurrentBPS(i), expected[i], 0.5f) << "category " << i;
    }

    group.charge(Group::ASSET, 50000.f);
    group.resetRates();
    for (std::int32_t i = 0; i < Group::CATEGORY_COUNT; ++i)
    {
        EXPECT_EQ(group.getCurrentBPS(i), Group::sDefaultBPS[i]);
        EXPECT_EQ(group.getAvailableBits(i), Group::sDefaultBPS[i]);
    }
    // The statistics went with the reset: a quiet second moves nothing.
    advance(1.0);
    ASSERT_TRUE(group.adjustRates());
    for (std::int32_t i = 0; i < Group::CATEGORY_COUNT; ++i)
    {
        EXPECT_EQ(group.getCurrentBPS(i), Group::sDefaultBPS[i]);
    }
}
} // namespace
