#include "xestringtable.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

TEST(StringTableBuckets, RequestsRoundToNearestPowerOfTwo)
{
    struct Case
    {
        int32_t requested;
        int32_t buckets;
    };
    const Case cases[] = {
        {0, 4096},     {1, 1},       {2, 2},         {3, 4},         {5, 4},
        {6, 8},        {1000, 1024}, {1024, 1024},   {1535, 1024},   {1536, 2048},
        {3000, 2048},  {3072, 4096}, {16384, 16384}, {32768, 32768},
    };
    for (const Case& c : cases)
    {
        XeStringTable table(c.requested);
        EXPECT_EQ(table.getBucketCount(), c.buckets) << "requested " << c.requested;
        EXPECT_EQ(table.getUniqueEntries(), 0);
    }
}

TEST(StringTableBuckets, OutOfRangeRequestsStayUsable)
{
    ScopedLogCapture log;
    XeStringTable negative(-5);
    EXPECT_EQ(negative.getBucketCount(), 4096);
    EXPECT_EQ(log.count("negative"), 1);
    // Rounding past 2^30 would not fit the signed count.
    EXPECT_EQ(XeStringTable::roundBucketCount(INT32_MAX), 1 << 30);
    EXPECT_EQ(XeStringTable::roundBucketCount((1 << 30) + 1), 1 << 30);
}

TEST(StringTableHash, ElfHashOverSignedBytes)
{
    EXPECT_EQ(XeStringTable::hashText("abc"), 0x6783u);
    EXPECT_EQ(XeStringTable::hashText(""), 0u);
    // The byte is sign-extended before it is added.
    EXPECT_EQ(XeStringTable::hashText("\xE9"), 0x0FFFFF19u);
    // Long enough for the top nibble to fold back into the low bits.
    EXPECT_EQ(XeStringTable::hashText("abcdefgh"), 0x089ABAA8u);
}

TEST(StringTableHash, BucketIsHashMaskedByCount)
{
    struct Case
    {
        int32_t buckets;
        uint32_t bucket;
    };
    for (Case c : {Case{256, 131}, Case{32768, 26499}})
    {
        EXPECT_EQ(XeStringTable::hashText("abc") & uint32_t(c.buckets - 1), c.bucket);
    }
}

class StringTableTest : public ::testing::Test
{
protected:
    XeStringTable mTable{256};
};

TEST_F(StringTableTest, RepeatedInternSharesOneCountedEntry)
{
    std::string name = "xui_version";
    const char* first = mTable.intern(name.c_str());
    const char* second = mTable.intern(name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, name.c_str());
    EXPECT_STREQ(first, "xui_version");
    XeStringTable::Entry* entry = mTable.lookup("xui_version");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mString, first);
    EXPECT_EQ(entry->mCount, 2);
    EXPECT_EQ(mTable.getUniqueEntries(), 1);
    EXPECT_EQ(mTable.find("xui_version"), first);
    EXPECT_EQ(mTable.find(std::string("xui_version")), first);
    EXPECT_EQ(mTable.internEntry("xui_version"), entry);
    EXPECT_EQ(entry->mCount, 3);
}

TEST_F(StringTableTest, ComparisonIsExactAndCaseSensitive)
{
    const char* lower = mTable.intern("dance1");
    const char* upper = mTable.intern("Dance1");
    const char* prefix = mTable.intern("dance");
    const char* empty = mTable.intern("");
    EXPECT_NE(lower, upper);
    EXPECT_NE(lower, prefix);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(mTable.getUniqueEntries(), 4);
    EXPECT_EQ(mTable.find(""), empty);
}

TEST(StringTableBucketSharing, CollidingTextsStayApart)
{
    // A single-bucket table starts with everything in its one bucket.
    XeStringTable one(1);
    const char* a = one.intern("a");
    one.intern("b");
    const char* c = one.intern("c");
    one.removeString("b");
    EXPECT_EQ(one.find("a"), a);
    EXPECT_EQ(one.find("b"), nullptr);
    EXPECT_EQ(one.find("c"), c);
    EXPECT_EQ(one.getUniqueEntries(), 2);
    // The emptied slot is reusable.
    EXPECT_STREQ(one.intern("b"), "b");
    EXPECT_EQ(one.getUniqueEntries(), 3);
}

TEST_F(StringTableTest, HighBytesAreFoundByEveryLookup)
{
    const char* text = "caf\xC3\xA9 \xE9";
    const char* stored = mTable.intern(text);
    EXPECT_EQ(mTable.lookup(text)->mString, stored);
    EXPECT_EQ(mTable.find(std::string(text)), stored);
    EXPECT_EQ(mTable.intern(text), stored);
    mTable.removeString(text);
    mTable.removeString(text);
    EXPECT_EQ(mTable.find(text), nullptr);
}

TEST_F(StringTableTest, RemoveDropsOneAdditionAndFreesAtTheLast)
{
    mTable.intern("dance1");
    mTable.intern("dance1");
    mTable.removeString("dance1");
    EXPECT_NE(mTable.find("dance1"), nullptr);
    EXPECT_EQ(mTable.lookup("dance1")->mCount, 1);
    mTable.removeString("dance1");
    EXPECT_EQ(mTable.find("dance1"), nullptr);
    EXPECT_EQ(mTable.getUniqueEntries(), 0);
    // Surplus removals are ignored.
    mTable.removeString("dance1");
    EXPECT_EQ(mTable.getUniqueEntries(), 0);
    // A fresh addition starts a new entry.
    mTable.intern("dance1");
    EXPECT_EQ(mTable.lookup("dance1")->mCount, 1);
}

TEST_F(StringTableTest, UnknownAndNullTextsChangeNothing)
{
    ScopedLogCapture log;
    const char* kept = mTable.intern("kept");
    mTable.removeString("never added");
    mTable.removeString(nullptr);
    EXPECT_EQ(mTable.getUniqueEntries(), 1);
    EXPECT_EQ(mTable.find("kept"), kept);
    EXPECT_EQ(mTable.lookup("kept")->mCount, 1);
    EXPECT_EQ(mTable.lookup("never added"), nullptr);
    EXPECT_EQ(mTable.getUniqueEntries(), 1);
    EXPECT_EQ(mTable.intern(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(mTable.internEntry(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(mTable.lookup(nullptr), nullptr);
    EXPECT_EQ(mTable.find(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(mTable.getUniqueEntries(), 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(StringTableTest, StringFormStopsAtFirstZero)
{
    std::string with_zero("ab\0cd", 5);
    EXPECT_EQ(mTable.intern(with_zero), mTable.intern("ab"));
    EXPECT_EQ(mTable.find(with_zero), mTable.find("ab"));
}

TEST_F(StringTableTest, LongTextsMatchTheirOwnCutEntry)
{
    const std::string long_text(300, 'x');
    const char* stored = mTable.intern(long_text);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored), std::string(255, 'x'));
    // The same long text, and any text sharing its stored 255 characters,
    // finds that entry again instead of adding another cut copy.
    EXPECT_EQ(mTable.intern(long_text), stored);
    EXPECT_EQ(mTable.intern(std::string(256, 'x')), stored);
    EXPECT_EQ(mTable.find(std::string(255, 'x')), stored);
    EXPECT_EQ(mTable.getUniqueEntries(), 1);
    EXPECT_EQ(mTable.lookup(long_text.c_str())->mCount, 3);
    // One character shorter is a different text.
    EXPECT_EQ(mTable.find(std::string(254, 'x')), nullptr);
    for (int i = 0; i < 3; ++i)
    {
        mTable.removeString(long_text.c_str());
    }
    EXPECT_EQ(mTable.find(long_text), nullptr);
    EXPECT_EQ(mTable.getUniqueEntries(), 0);
}

} // namespace

// The table starts at the requested size and doubles as entries outnumber
// its buckets; every entry must keep its stored copy (callers hold the
// pointer), its count and its place for look-ups and removal.
TEST(StringTableGrowth, GrowingKeepsEveryEntryItsCopyAndCount)
{
    XeStringTable table(4);
    EXPECT_EQ(table.getBucketCount(), 4);
    // "ab" and "bR" have the same hash, so they share a chain at every size;
    // the long texts are stored cut, and must still find their entries.
    std::vector<std::string> texts = {"ab", "bR", std::string(300, 'y'), std::string(256, 'z')};
    for (int i = 0; i < 2000; ++i)
    {
        texts.push_back("name_" + std::to_string(i));
    }
    ASSERT_EQ(XeStringTable::hashText("ab"), XeStringTable::hashText("bR"));
    std::vector<const char*> stored;
    for (const std::string& text : texts)
    {
        stored.push_back(table.intern(text));
    }
    EXPECT_EQ(table.getUniqueEntries(), static_cast<int32_t>(texts.size()));
    const int32_t buckets = table.getBucketCount();
    EXPECT_GE(buckets, table.getUniqueEntries());
    EXPECT_EQ(buckets & (buckets - 1), 0) << buckets;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        EXPECT_EQ(table.find(texts[i]), stored[i]) << texts[i];
        EXPECT_EQ(table.intern(texts[i]), stored[i]) << texts[i];
        EXPECT_EQ(table.lookup(texts[i].c_str())->mCount, 2) << texts[i];
    }
    EXPECT_EQ(table.getUniqueEntries(), static_cast<int32_t>(texts.size()));
    // Every second text goes, with both of its additions; the rest stay.
    for (size_t i = 0; i < texts.size(); i += 2)
    {
        table.removeString(texts[i].c_str());
        table.removeString(texts[i].c_str());
    }
    for (size_t i = 0; i < texts.size(); ++i)
    {
        EXPECT_EQ(table.find(texts[i]), i % 2 ? stored[i] : nullptr) << texts[i];
    }
    EXPECT_EQ(table.getUniqueEntries(), static_cast<int32_t>(texts.size() / 2));
    EXPECT_EQ(table.getBucketCount(), buckets);
}
