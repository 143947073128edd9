#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "xerect.h"
#include "xesd.h"

namespace
{
XeSD array(std::initializer_list<XeSD> elements)
{
    XeSD sd = XeSD::newArray();
    for (const XeSD& e : elements)
    {
        sd.pushBack(e);
    }
    return sd;
}
} // namespace

TEST(Rect, DefaultHasAllEdgesZero)
{
    const XeRect rect;
    EXPECT_EQ(rect, XeRect(0, 0, 0, 0));
}

TEST(Rect, EqualityComparesEveryEdge)
{
    const XeRect rect(1, 2, 3, 4);
    EXPECT_EQ(rect, XeRect(1, 2, 3, 4));
    EXPECT_NE(rect, XeRect(9, 2, 3, 4));
    EXPECT_NE(rect, XeRect(1, 9, 3, 4));
    EXPECT_NE(rect, XeRect(1, 2, 9, 4));
    EXPECT_NE(rect, XeRect(1, 2, 3, 9));
}

TEST(Rect, ReadsLeftTopRightBottomFromArray)
{
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case
    {
        const char* what;
        XeSD sd;
        XeRect expected;
    };
    const Case cases[] = {
        {"four integers", array({XeSD(10), XeSD(200), XeSD(110), XeSD(50)}), XeRect(10, 200, 110, 50)},
        {"negative and extreme edges", array({XeSD(kMin), XeSD(-1), XeSD(kMax), XeSD(0)}),
         XeRect(kMin, -1, kMax, 0)},
        {"reals truncate toward zero", array({XeSD(1.9), XeSD(-2.9), XeSD(3.5), XeSD(0.2)}), XeRect(1, -2, 3, 0)},
        {"missing elements read as 0", array({XeSD(7), XeSD(8)}), XeRect(7, 8, 0, 0)},
        {"extra elements are ignored", array({XeSD(1), XeSD(2), XeSD(3), XeSD(4), XeSD(5)}), XeRect(1, 2, 3, 4)},
        {"empty array", XeSD::newArray(), XeRect()},
        {"not an array", XeSD(42), XeRect()},
        {"undefined", XeSD(), XeRect()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(XeRect(c.sd), c.expected);
    }
}

TEST(Rect, GetValueIsArrayOfFourIntegersAndRoundTrips)
{
    const XeRect rect(-5, 600, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min());
    const XeSD sd = rect.getValue();
    ASSERT_TRUE(sd.isArray());
    ASSERT_EQ(sd.size(), 4u);
    const int32_t edges[] = {rect.mLeft, rect.mTop, rect.mRight, rect.mBottom};
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(sd.at(i).isInteger()) << i;
        EXPECT_EQ(sd.at(i).toInteger(), edges[i]) << i;
    }
    EXPECT_EQ(XeRect(sd), rect);

    XeRect overwritten(1, 2, 3, 4);
    overwritten.setValue(XeSD(7));
    EXPECT_EQ(overwritten, XeRect());
}
