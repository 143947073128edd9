#include "xekeybind.h"

#include "sdtestutil.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

const XeKeyData kEmpty;
const XeKeyData kA(0, 65, 2, false);
const XeKeyData kB(-1, 66, 0, false);
const XeKeyData kC(1, 255, 4, true);

TEST(KeyData, EmptyMeansNoMouseAndNoKeyWhateverTheMask)
{
    EXPECT_TRUE(kEmpty.isEmpty());
    EXPECT_TRUE(XeKeyData(-1, 255, 7, true).isEmpty());
    EXPECT_FALSE(XeKeyData(-1, 0, 0, false).isEmpty());
    EXPECT_FALSE(XeKeyData(0, 255, 0, false).isEmpty());
    EXPECT_NE(XeKeyData(0, 65, 2, false), XeKeyData(0, 65, 2, true));
    EXPECT_EQ(XeKeyData(0, 65, 2, false), kA);
}

TEST(KeyBindStoredForm, RoundTripsWithoutTheFlagUnlessItIsSet)
{
    const XeSD stored = sd_array({
        sd_map({{"mouse", XeSD(0)}, {"key", XeSD(65)}, {"mask", XeSD(2)}}),
        sd_map({{"key", XeSD(66)}}),
        sd_map({{"mouse", XeSD(1)}, {"key", XeSD(255)}, {"mask", XeSD(4)},
                 {"ignore_accelerators", XeSD(true)}}),
        sd_map({}),
    });
    const XeKeyBind bind(stored);
    ASSERT_EQ(bind.getDataCount(), 4u);
    EXPECT_EQ(bind.getKeyData(0), kA);
    EXPECT_EQ(bind.getKeyData(1), kB); // only "key": the rest as in an empty record
    EXPECT_EQ(bind.getKeyData(2), kC);
    EXPECT_TRUE(bind.getKeyData(3).isEmpty());

    const XeSD written = bind.asXeSD();
    ASSERT_EQ(written.size(), 4u);
    const XeSD& first = written.at(std::size_t{0});
    EXPECT_EQ(first.size(), 3u);
    EXPECT_FALSE(first.hasKey("ignore_accelerators"));
    EXPECT_EQ(first.at("mouse").toInteger(), 0);
    EXPECT_EQ(first.at("key").toInteger(), 65);
    EXPECT_EQ(first.at("mask").toInteger(), 2);
    EXPECT_TRUE(written.at(std::size_t{2}).at("ignore_accelerators").toBoolean());
    const XeSD& empty = written.at(std::size_t{3});
    EXPECT_EQ(empty.at("mouse").toInteger(), -1);
    EXPECT_EQ(empty.at("key").toInteger(), 255);

    const XeKeyBind again(written);
    ASSERT_EQ(again.getDataCount(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(again.getKeyData(i), bind.getKeyData(i)) << i;
    }
}

TEST(KeyBindStoredForm, KeepsTheLowByteOfTheKeyAndRejectsNonArrays)
{
    const XeKeyBind bind(sd_array({sd_map({{"key", XeSD(0x141)}})}));
    EXPECT_EQ(bind.getKeyData(0).mKey, 0x41);

    for (const XeSD& notArray : {XeSD(), XeSD(5), XeSD("text"), sd_map({{"key", XeSD(65)}})})
    {
        EXPECT_EQ(XeKeyBind(notArray).getDataCount(), 0u);
    }
}

TEST(KeyBindMatching, MaskMustMatchExactlyUnlessExtraModifiersAreIgnored)
{
    XeKeyBind strict;
    strict.addKeyData(-1, 65, 2, false);
    XeKeyBind lenient;
    lenient.addKeyData(-1, 65, 2, true);

    struct Case
    {
        std::int32_t mouse;
        std::uint8_t key;
        std::uint32_t mask;
        bool strictMatch;
        bool lenientMatch;
    };
    const Case cases[] = {
        {-1, 65, 2, true, true},
        {-1, 65, 6, false, true}, // one modifier more
        {-1, 65, 4, false, false}, // the required modifier missing
        {-1, 65, 0, false, false},
        {-1, 66, 2, false, false},
        {0, 65, 2, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mouse << "/" << int(c.key) << "/" << c.mask);
        EXPECT_EQ(strict.canHandle(c.mouse, c.key, c.mask), c.strictMatch);
        EXPECT_EQ(lenient.canHandle(c.mouse, c.key, c.mask), c.lenientMatch);
    }
}

TEST(KeyBindMatching, AnEmptyEventMatchesNothingEvenAnEmptyEntry)
{
    XeKeyBind bind;
    bind.addKeyData(-1, 255, 0, true);
    bind.addKeyData(3, 255, 0, false);
    EXPECT_FALSE(bind.canHandle(-1, 255, 0));
    EXPECT_TRUE(bind.canHandle(3, 255, 0)); // a later entry still answers
}

TEST(KeyBindEditing, AddRefusesDuplicatesButAlwaysAppendsEmptyRecords)
{
    XeKeyBind bind;
    EXPECT_TRUE(bind.isEmpty());
    EXPECT_TRUE(bind.addKeyData(0, 65, 2, false));
    EXPECT_FALSE(bind.addKeyData(0, 65, 2, false));
    EXPECT_TRUE(bind.addKeyData(0, 65, 2, true)); // differs in the flag
    EXPECT_TRUE(bind.addKeyData(-1, 255, 0, false));
    EXPECT_TRUE(bind.addKeyData(-1, 255, 0, false));
    EXPECT_EQ(bind.getDataCount(), 4u);
    EXPECT_FALSE(bind.isEmpty());
}

TEST(KeyBindEditing, FindIgnoresEmptyRecords)
{
    XeKeyBind bind;
    bind.addKeyData(-1, 255, 0, false);
    bind.addKeyData(0, 65, 2, false);
    EXPECT_EQ(bind.findKeyData(kEmpty), -1);
    EXPECT_EQ(bind.findKeyData(kA), 1);
    EXPECT_EQ(bind.findKeyData(kB), -1);
}

TEST(KeyBindEditing, ReplaceGrowsTheListAndMovesAnEqualRecord)
{
    XeKeyBind bind;
    bind.addKeyData(0, 65, 2, false);
    bind.replaceKeyData(kA, 3);
    ASSERT_EQ(bind.getDataCount(), 4u);
    EXPECT_TRUE(bind.getKeyData(0).isEmpty());
    EXPECT_TRUE(bind.getKeyData(1).isEmpty());
    EXPECT_TRUE(bind.getKeyData(2).isEmpty());
    EXPECT_EQ(bind.getKeyData(3), kA);

    bind.replaceKeyData(kB, 1);
    EXPECT_EQ(bind.getKeyData(1), kB);
    EXPECT_EQ(bind.findKeyData(kA), 3);
    // Replacing with an empty record empties the slot and touches nothing else.
    bind.replaceKeyData(kEmpty, 3);
    EXPECT_TRUE(bind.getKeyData(3).isEmpty());
    EXPECT_EQ(bind.getKeyData(1), kB);
    EXPECT_EQ(bind.getDataCount(), 4u);
}

TEST(KeyBindEditing, ResetAndGetBeyondTheEndAreHarmless)
{
    XeKeyBind bind;
    bind.addKeyData(0, 65, 2, false);
    bind.resetKeyData(5);
    EXPECT_EQ(bind.getDataCount(), 1u);
    EXPECT_TRUE(bind.getKeyData(5).isEmpty());
    bind.resetKeyData(0);
    EXPECT_EQ(bind.getDataCount(), 1u);
    EXPECT_TRUE(bind.isEmpty());
}

TEST(KeyBindEditing, TrimRemovesOnlyTrailingEmptyEntries)
{
    XeKeyBind bind;
    bind.replaceKeyData(kA, 0);
    bind.replaceKeyData(kB, 2);
    bind.replaceKeyData(kEmpty, 4);
    ASSERT_EQ(bind.getDataCount(), 5u);
    bind.trimEmpty();
    ASSERT_EQ(bind.getDataCount(), 3u);
    EXPECT_EQ(bind.getKeyData(0), kA);
    EXPECT_TRUE(bind.getKeyData(1).isEmpty());
    EXPECT_EQ(bind.getKeyData(2), kB);

    XeKeyBind allEmpty;
    allEmpty.addKeyData(-1, 255, 0, false);
    allEmpty.addKeyData(-1, 255, 0, false);
    allEmpty.trimEmpty();
    EXPECT_EQ(allEmpty.getDataCount(), 0u);
}

} // namespace
