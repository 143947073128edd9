// The file target on its own: the file it writes, and which ends of a
// transfer remove it again.

#include "xelogcapture.h"
#include "xemessagetestutil.h"
#include "xetesttempdir.h"
#include "xetransfertargetfile.h"
#include "xetransfertargetvfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
struct Seen
{
    int calls = 0;
    std::int32_t status = 0;
};

void onDone(std::int32_t status, void* user_data)
{
    auto* seen = static_cast<Seen*>(user_data);
    ++seen->calls;
    seen->status = status;
}

class FileTargetTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        ASSERT_TRUE(mDir.create("filetarget"));
    }

    std::unique_ptr<XeTransferTargetFile> makeTarget(const std::string& path)
    {
        auto target = std::make_unique<XeTransferTargetFile>(XeUUID::generateNewID(), TSRC_ASSET);
        XeTransferTargetFileParams params;
        params.mFilename = path;
        params.mCompleteCallback = onDone;
        params.mUserData = &mSeen;
        target->applyParams(params);
        return target;
    }

    TempTestDir mDir;
    Seen mSeen;
};

const std::uint8_t kBytes[] = {'d', 'a', 't', 'a'};
} // namespace

TEST_F(FileTargetTest, OnlyErrorAndAbortRemoveTheWrittenFile)
{
    const std::pair<XeTransferStatus, bool> cases[] = {{TS_DONE, true},
                                                       {TS_NOT_FOUND, true},
                                                       {TS_NO_PERMISSION, true},
                                                       {TS_ERROR, false},
                                                       {TS_ABORT, false}};
    for (const auto& [status, kept] : cases)
    {
        const std::string path = mDir.path("out" + std::to_string(status));
        mSeen = {};
        auto target = makeTarget(path);
        EXPECT_EQ(target->dataCallback(0, kBytes, 4), TS_OK);
        EXPECT_EQ(target->dataCallback(1, nullptr, 0), TS_OK);
        EXPECT_EQ(target->dataCallback(2, kBytes, 2), TS_OK);
        target->completionCallback(status);
        EXPECT_EQ(mSeen.calls, 1);
        EXPECT_EQ(mSeen.status, status);
        EXPECT_EQ(std::filesystem::exists(path), kept) << status;
        if (kept)
        {
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "datada");
        }
    }
}

TEST_F(FileTargetTest, AFileThatCannotBeOpenedFailsThePacket)
{
    auto target = makeTarget(mDir.path("missing/dir/out"));
    EXPECT_EQ(target->dataCallback(0, kBytes, 4), TS_ERROR);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "for write by XeTransferTargetFile"), 1u);
    target->completionCallback(TS_ERROR);
    EXPECT_EQ(mSeen.status, TS_ERROR);
}

TEST_F(FileTargetTest, ParametersOfAnotherTargetTypeAreRefused)
{
    auto target = makeTarget(mDir.path("kept"));
    XeTransferTargetVFileParams other;
    target->applyParams(other);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Target parameter type doesn't match!"), 1u);
    EXPECT_EQ(target->getParams().mFilename, mDir.path("kept"));
}

TEST(FileTargetDeathTest, DestroyedWithTheFileStillOpenIsAProgrammingError)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("filetargetdeath"));
    EXPECT_DEATH(
        {
            recordToStderr();
            auto target = std::make_unique<XeTransferTargetFile>(XeUUID::generateNewID(), TSRC_ASSET);
            XeTransferTargetFileParams params;
            params.mFilename = dir.path("open");
            target->applyParams(params);
            const std::uint8_t byte = 1;
            target->dataCallback(0, &byte, 1);
            target.reset();
        },
        "Should have been cleaned up in completion callback");
}
