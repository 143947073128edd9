#include "xelivefile.h"

#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{

class CountingLiveFile : public XeLiveFile
{
public:
    using XeLiveFile::XeLiveFile;

    bool loadFile() override
    {
        ++mLoads;
        return mLoadSucceeds;
    }
    void onReloaded() override { ++mReloads; }

    int mLoads = 0;
    int mReloads = 0;
    bool mLoadSucceeds = true;
};

// Repeats the action until it answers true or a generous time has passed.
bool eventually(const std::function<bool()>& action)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (action())
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class LiveFiles : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        ASSERT_TRUE(mDir.create("xelivefile"));
        mFile = mDir.path("watched.txt");
    }
    void TearDown() override
    {
        LogCaptureTest::TearDown();
        mDir.remove();
    }

    // Writes the file and gives it the modification time (whole seconds).
    void writeAt(long seconds, const std::string& content = "content")
    {
        {
            std::ofstream out(mFile);
            out << content;
        }
        timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, mFile.c_str(), times, 0), 0);
    }

    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& message : messages())
        {
            n += message == prefix + mFile + "'" ? 1 : 0;
        }
        return n;
    }

    TempTestDir mDir;
    std::string mFile;
};

TEST_F(LiveFiles, FirstCheckOfAnExistingFileReportsCreationAndLoads)
{
    writeAt(1000);
    CountingLiveFile live(mFile, 1000.0f);
    EXPECT_EQ(live.filename(), mFile);

    EXPECT_TRUE(live.reloadIfChanged());
    EXPECT_EQ(live.mLoads, 1);
    EXPECT_EQ(live.mReloads, 1);
    EXPECT_EQ(count("detected created file '"), 1);
    EXPECT_EQ(count("detected file change '"), 1);

    // Within the period nothing is looked at, even a newer file.
    writeAt(2000);
    EXPECT_FALSE(live.reloadIfChanged());
    EXPECT_EQ(live.mLoads, 1);
    EXPECT_EQ(count("detected updated file '"), 0);
}

TEST_F(LiveFiles, MissingFileIsAStateNotAChange)
{
    CountingLiveFile live(mFile, 0.0f);
    EXPECT_FALSE(live.reloadIfChanged());
    EXPECT_FALSE(live.reloadIfChanged());
    EXPECT_EQ(live.mLoads, 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(LiveFiles, ChangesFollowTheFileThroughItsLife)
{
    // A period of 0 lets every check run.
    CountingLiveFile live(mFile, 0.0f);
    struct Step
    {
        const char* what;
        std::function<void()> action;
        bool reloaded;
        int loads;
        const char* report; // the debug record of the step, if any
    };
    const Step steps[] = {
        {"created", [&] { writeAt(1000); }, true, 1, "detected created file '"},
        {"unchanged", [] {}, false, 1, nullptr},
        {"newer", [&] { writeAt(2000); }, true, 2, "detected updated file '"},
        {"older", [&] { writeAt(1500); }, false, 2, nullptr},
        {"deleted", [&] { fs::remove(mFile); }, true, 3, "detected deleted file '"},
        {"still gone", [] {}, false, 3, nullptr},
        {"recreated", [&] { writeAt(1200); }, true, 4, "detected created file '"},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        mCapture->mRecords.clear();
        step.action();
        EXPECT_EQ(live.reloadIfChanged(), step.reloaded);
        EXPECT_EQ(live.mLoads, step.loads);
        EXPECT_EQ(live.mReloads, step.loads);
        if (step.report)
        {
            EXPECT_EQ(count(step.report), 1);
            EXPECT_EQ(count("detected file change '"), 1);
        }
        else
        {
            EXPECT_TRUE(messages().empty());
        }
    }
}

TEST_F(LiveFiles, FailedLoadIsRetriedWithTheSameTime)
{
    writeAt(1000);
    CountingLiveFile live(mFile, 0.0f);
    live.mLoadSucceeds = false;
    EXPECT_FALSE(live.reloadIfChanged());
    EXPECT_FALSE(live.reloadIfChanged());
    EXPECT_EQ(live.mLoads, 2);
    EXPECT_EQ(live.mReloads, 0);
    EXPECT_EQ(count("detected updated file '"), 1);

    live.mLoadSucceeds = true;
    EXPECT_TRUE(live.reloadIfChanged());
    EXPECT_FALSE(live.reloadIfChanged());
    EXPECT_EQ(live.mLoads, 3);
    EXPECT_EQ(live.mReloads, 1);
}

TEST_F(LiveFiles, RetryWaitsForThePeriod)
{
    writeAt(1000);
    CountingLiveFile live(mFile, 0.3f);
    live.mLoadSucceeds = false;
    EXPECT_FALSE(live.reloadIfChanged());
    EXPECT_FALSE(live.reloadIfChanged());
    EXPECT_EQ(live.mLoads, 1);

    live.mLoadSucceeds = true;
    EXPECT_TRUE(eventually([&] { return live.reloadIfChanged(); }));
    EXPECT_EQ(live.mLoads, 2);
}

TEST_F(LiveFiles, EventTimerReloadsUntilTheWatcherIsGone)
{
    auto snapshotSize = [] {
        size_t n = 0;
        for (XeEventTimer& timer : XeEventTimer::instanceSnapshot())
        {
            n += dynamic_cast<LiveFileEventTimer*>(&timer) ? 1 : 0;
        }
        return n;
    };
    // Counted from what is there already: logging set-up keeps one watcher.
    const size_t before = snapshotSize();
    {
        CountingLiveFile live(mFile, 0.0f);
        live.startWatching();
        EXPECT_EQ(snapshotSize(), before + 1);

        writeAt(1000);
        EXPECT_TRUE(eventually([&] {
            XeEventTimer::updateClass();
            return live.mReloads == 1;
        }));
        writeAt(3000);
        EXPECT_TRUE(eventually([&] {
            XeEventTimer::updateClass();
            return live.mReloads == 2;
        }));
    }
    EXPECT_EQ(snapshotSize(), before);
}

} // namespace
