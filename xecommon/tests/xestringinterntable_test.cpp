#include "xestringinterntable.h"

#include <gtest/gtest.h>

#include <string>

TEST(StringInternTable, BucketCountsRoundToAPowerOfTwo)
{
    const struct
    {
        uint32_t requested;
        uint32_t buckets;
    } cases[] = {{0, 256}, {1, 1}, {2, 2}, {3, 4}, {5, 4}, {6, 8}, {512, 512},
                 {1024, 1024}, {3000, 2048}, {3072, 4096}, {0xFFFFFFFFu, 0x80000000u}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(XeStringInternTable::roundBucketCount(c.requested), c.buckets) << c.requested;
    }
    EXPECT_EQ(XeStringInternTable(512).getBucketCount(), 512u);
}

TEST(StringInternTable, EqualTextsShareOneCopy)
{
    XeStringInternTable table(16);
    const std::string name = "name";
    XeInternedString a = table.insert(name);
    XeInternedString b = table.insert(std::string("na") + "me");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, name.c_str());
    EXPECT_STREQ(a, "name");
    EXPECT_NE(table.insert("other"), a);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find("name"), a);
    EXPECT_EQ(table.findInBucket(table.bucketOf("name"), "name"), a);
    EXPECT_EQ(table.find("absent"), nullptr);
    EXPECT_EQ(table.findInBucket(99, "name"), nullptr);
}

TEST(StringInternTable, LongTextsAndManyInsertionsKeepTheirHandles)
{
    // Whole texts count: two long names differing only at the end stay apart.
    XeStringInternTable table(4);
    const std::string base(300, 'x');
    XeInternedString a = table.insert(base + "a");
    XeInternedString b = table.insert(base + "b");
    EXPECT_NE(a, b);
    for (int i = 0; i < 1000; ++i)
    {
        table.insert("n" + std::to_string(i));
    }
    EXPECT_EQ(table.insert(base + "a"), a);
    EXPECT_EQ(std::string(b), base + "b");
}

TEST(StringInternTable, HashTakesBytesAsSigned)
{
    // "\xff" is -1 as a signed byte: h = -1, so the last bucket.
    XeStringInternTable table(8);
    EXPECT_EQ(table.bucketOf("\xff"), 7u);
    EXPECT_EQ(table.bucketOf(""), 0u);
    EXPECT_EQ(table.bucketOf("a"), uint32_t('a') & 7u);
}
