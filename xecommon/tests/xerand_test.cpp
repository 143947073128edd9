#include "xerand.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
constexpr int kDraws = 20000;

TEST(XeRand, ValuesStayInTheirRanges)
{
    bool sawNonZero = false;
    for (int i = 0; i < kDraws; ++i)
    {
        const float f = rand_unit_float();
        ASSERT_TRUE(f >= 0.0f && f < 1.0f) << f;
        const double d = rand_unit_double();
        ASSERT_TRUE(d >= 0.0 && d < 1.0) << d;
        const float neg = rand_float(-2.0f);
        ASSERT_TRUE(neg > -2.0f && neg <= 0.0f) << neg;
        const float pos = rand_float(3.0f);
        ASSERT_TRUE(pos >= 0.0f && pos < 3.0f) << pos;
        ASSERT_EQ(rand_int(0), 0);
        ASSERT_EQ(rand_int(1), 0);
        const int n = rand_int();
        ASSERT_TRUE(n >= 0 && n <= 32766) << n;
        const int m = rand_int(-7);
        ASSERT_TRUE(m > -7 && m <= 0) << m;
        sawNonZero = sawNonZero || rand_int(65536) != 0;
    }
    EXPECT_TRUE(sawNonZero);
}

TEST(XeRand, DrawsCoverTheRange)
{
    int counts[10] = {};
    for (int i = 0; i < kDraws; ++i)
    {
        ++counts[rand_int(10)];
    }
    for (int c : counts)
    {
        // Expected 2000 each; a broken generator lands far outside.
        EXPECT_GT(c, 1500);
        EXPECT_LT(c, 2500);
    }
}

TEST(XeRand, ThreadsDrawTheirOwnSequences)
{
    constexpr int kThreads = 4;
    std::vector<std::vector<double>> sequences(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&sequences, t] {
            for (int i = 0; i < 8; ++i)
            {
                sequences[t].push_back(rand_unit_double());
            }
        });
    }
    for (auto& th : threads)
    {
        th.join();
    }
    for (int a = 0; a < kThreads; ++a)
    {
        for (int b = a + 1; b < kThreads; ++b)
        {
            EXPECT_NE(sequences[a], sequences[b]) << a << " " << b;
        }
    }
}
} // namespace
