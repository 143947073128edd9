#include "xemessagestringtable.h"

#include "xelogcapture.h"
#include "xemessagetestutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Each test works on a fresh table: filling tests must not leak into others.
class MessageStringTable : public testing::Test
{
protected:
    // The process's interned names (the prehashed constants point at them)
    // are put aside and brought back.
    void SetUp() override
    {
        mTable = XeMessageStringTable::getInstance();
        mSaved = mTable->saveContents();
        mTable->clearContents();
    }
    void TearDown() override { mTable->restoreContents(mSaved); }

    std::uint32_t slotOf(const char* interned) const
    {
        return static_cast<std::uint32_t>((interned - mTable->slot(0)) /
                                          XeMessageStringTable::MESSAGE_MAX_STRINGS_LENGTH);
    }

    XeMessageStringTable* mTable = nullptr;
    std::vector<char> mSaved;
};
} // namespace

TEST_F(MessageStringTable, InternsAsAHashTableWithLinearProbing)
{
    struct Case
    {
        const char* name;
        std::uint32_t hash;
        std::uint32_t slot;
    };
    // "", "x" and "y" all hash to 0 and take consecutive slots; "ab" hashes
    // to ((98 * 2) + 0) * 2 = 392.
    const Case cases[] = {{"", 0, 0}, {"x", 0, 1}, {"y", 0, 2}, {"ab", 392, 392}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XeMessageStringTable::hashSlot(c.name), c.hash);
        const char* interned = mTable->getString(c.name);
        EXPECT_EQ(slotOf(interned), c.slot);
        EXPECT_STREQ(interned, c.name);
        std::string copy(c.name); // a different pointer with the same text
        EXPECT_EQ(mTable->getString(copy.c_str()), interned);
    }
    EXPECT_EQ(mTable->usedCount(), 4u);
}

TEST_F(MessageStringTable, LongNamesKeepTheirFirst63Characters)
{
    const std::string long_name(70, 'q');
    const char* interned = mTable->getString(long_name.c_str());
    EXPECT_EQ(std::strlen(interned), 63u);
    EXPECT_EQ(std::string(interned), long_name.substr(0, 63));
    EXPECT_EQ(mTable->getString(long_name.c_str()), interned);
    EXPECT_EQ(mTable->getString(long_name.substr(0, 63).c_str()), interned);
    EXPECT_EQ(mTable->usedCount(), 1u);
}

TEST_F(MessageStringTable, NearlyFullTableDumpsEverySlotAndStillInterns)
{
    for (int i = 0; i < 8190; ++i)
    {
        mTable->getString(("name" + std::to_string(i)).c_str());
    }
    ScopedLogCapture capture;
    const char* last = mTable->getString("the8191st");
    EXPECT_STREQ(last, "the8191st");
    EXPECT_EQ(mTable->usedCount(), 8191u);
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "Dumping string table before crashing on HashTable full!"),
              1u);
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "Entry #"), 8192u);
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, ": the8191st"), 1u);
    EXPECT_EQ(mTable->getString("name17"), mTable->getString("name17"));
}

TEST_F(MessageStringTable, FullTableStopsInsteadOfProbingForEver)
{
    EXPECT_DEATH(
        {
            for (int i = 0; i < 8192; ++i)
            {
                mTable->getString(("name" + std::to_string(i)).c_str());
            }
            recordToStderr();
            mTable->getString("one too many");
        },
        "Message name table full, cannot intern one too many");
}
