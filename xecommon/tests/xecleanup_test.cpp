#include "xecleanup.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

class CleanupLogTest : public LogCaptureTest
{
};

using CleanupLogDeathTest = CleanupLogTest;

struct CountedCleanup
{
    static int sCalls;
    static void cleanupClass() { ++sCalls; }
};
int CountedCleanup::sCalls = 0;

TEST_F(CleanupLogTest, WritesOneRecordAtTheGivenLevelUnderCleanup)
{
    XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
    const struct
    {
        int level;
        XeError::ELevel expected;
    } cases[] = {
        {0, XeError::LEVEL_DEBUG},
        {1, XeError::LEVEL_INFO},
        {2, XeError::LEVEL_WARN},
    };
    for (const auto& c : cases)
    {
        mCapture->mRecords.clear();
        log_subsystem_cleanup(c.level, "D:\\work\\orrin\\xecommon\\xeapp.cpp", 134, "~XeApp", "XeCommon");
        ASSERT_EQ(mCapture->mRecords.size(), 1u) << c.level;
        const auto& [level, record] = mCapture->mRecords.front();
        EXPECT_EQ(level, c.expected);
        EXPECT_NE(record.find("#Cleanup#"), std::string::npos) << record;
        EXPECT_EQ(messageOf(record), "xecommon/xeapp.cpp(134): calling XeCommon::cleanupClass() in ~XeApp");
    }
}

TEST_F(CleanupLogTest, DisabledLevelWritesNothing)
{
    XeError::setDefaultLogLevel(XeError::LEVEL_WARN);
    log_subsystem_cleanup(1, "a.cpp", 1, "f", "XeTimer");
    EXPECT_TRUE(mCapture->mRecords.empty());
}

TEST_F(CleanupLogTest, MacroLogsThenCleansUp)
{
    CountedCleanup::sCalls = 0;
    XE_CLEANUP_CLASS(XeError::LEVEL_INFO, CountedCleanup);
    EXPECT_EQ(CountedCleanup::sCalls, 1);
    ASSERT_EQ(mCapture->mRecords.size(), 1u);
    const std::string message = messageOf(mCapture->mRecords.front().second);
    EXPECT_NE(message.find("xecommon/tests/xecleanup_test.cpp("), std::string::npos) << message;
    EXPECT_NE(message.find("): calling CountedCleanup::cleanupClass() in TestBody"), std::string::npos) << message;
}

TEST_F(CleanupLogDeathTest, LevelsPastWarningAreFatalErrors)
{
    for (int level : {3, 7, -1})
    {
        EXPECT_DEATH(
            {
                XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
                log_subsystem_cleanup(level, "x/orrin/newview/xeappviewer.cpp", 9, "cleanup", "XeViewer");
            },
            "ERROR.*newview/xeappviewer.cpp\\(9\\): calling XeViewer::cleanupClass\\(\\) in cleanup")
            << level;
    }
}

// ---------------------------------------------------------------------------
// Identifier-list difference

XeUUID id(int n)
{
    char text[37];
    std::snprintf(text, sizeof(text), "00000000-0000-0000-0000-%012d", n);
    return XeUUID(std::string(text));
}

std::vector<XeUUID> ids(std::initializer_list<int> numbers)
{
    std::vector<XeUUID> out;
    for (int n : numbers)
    {
        out.push_back(id(n));
    }
    return out;
}

TEST(IdListUtil, ComputesSortedAddedAndRemoved)
{
    const struct
    {
        const char* label;
        std::vector<XeUUID> newList;
        std::vector<XeUUID> currentList;
        std::vector<XeUUID> added;
        std::vector<XeUUID> removed;
    } cases[] = {
        {"identical", ids({1, 2, 3}), ids({1, 2, 3}), {}, {}},
        {"same ids, other order", ids({3, 1, 2}), ids({2, 3, 1}), {}, {}},
        {"both empty", {}, {}, {}, {}},
        {"empty current list", ids({5, 2, 9}), {}, ids({2, 5, 9}), {}},
        {"empty new list", {}, ids({7, 4}), {}, ids({4, 7})},
        {"some of each", ids({4, 1, 6}), ids({6, 2, 1, 3}), ids({4}), ids({2, 3})},
        {"duplicates: max(k - m, 0)", ids({1, 1, 1, 2}), ids({1, 2, 2, 3}), ids({1, 1}), ids({2, 3})},
    };
    for (const auto& c : cases)
    {
        // Whatever the outputs held before is replaced.
        std::vector<XeUUID> added = ids({99});
        std::vector<XeUUID> removed = ids({98, 97});
        XeIdListUtil::computeAddedRemoved(c.newList, c.currentList, added, removed);
        EXPECT_EQ(added, c.added) << c.label;
        EXPECT_EQ(removed, c.removed) << c.label;
    }
}

} // namespace
