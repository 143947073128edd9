#include "xedirpicker.h"

#include "../../xecommon/tests/viewercontrolstub.h"
#include "xelogcapture.h"
#include "xetesttempdir.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace
{
const std::string STAND = XE_DIRPICKERSTAND_PATH;

class DirPickerTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        mControls.setControl("Global", "LocalFileSystemBrowsingEnabled", true);
        XeDirPicker::setAgentPauseHooks([this] { ++mPauses; }, [this] { ++mResumes; });
        XeDirPickerThread::initClass();
        ASSERT_TRUE(mDir.create("dirpicker"));
    }

    void TearDown() override
    {
        XeDirPickerThread::cleanupClass();
        XeDirPicker::setAgentPauseHooks({}, {});
        XeDirPicker::setChooserCommand({});
        LogCaptureTest::TearDown();
    }

    // Starts a picker thread whose callback records the folders it gets.
    void startThread()
    {
        auto* thread = new XeDirPickerThread(
            [this](const std::vector<std::string>& dirs, std::string proposed)
            {
                std::lock_guard<std::mutex> lock(mMutex);
                EXPECT_TRUE(proposed.empty());
                mCalls.insert(mCalls.end(), dirs.begin(), dirs.end());
            });
        thread->start();
    }

    static void waitForDead(std::size_t count)
    {
        ASSERT_TRUE(waitFor([count] { return XeDirPickerThread::deadCount() == count; }));
    }

    ViewerControlStub mControls;
    TempTestDir mDir;
    int mPauses = 0;
    int mResumes = 0;
    std::mutex mMutex;
    std::vector<std::string> mCalls;
};

struct ChooserCase
{
    std::vector<std::string> args;
    bool result;
    std::string dir;
};

TEST_F(DirPickerTest, BlockingPickerTakesOnlyAnAbsoluteFolderLine)
{
    const ChooserCase cases[] = {
        {{STAND, "--print", "/home/user/Projects"}, true, "/home/user/Projects"},
        // The line is data: shell syntax in it does nothing and is kept.
        {{STAND, "--print", "/tmp/a b;$(false)`x`"}, true, "/tmp/a b;$(false)`x`"},
        {{STAND, "--print", "relative/folder"}, false, ""},
        {{STAND, "--print", ""}, false, ""},
        {{STAND, "--cancel"}, false, ""},
        {{"/nonexistent/chooser"}, false, ""},
    };
    for (const ChooserCase& c : cases)
    {
        XeDirPicker::setChooserCommand(c.args);
        XeDirPicker picker;
        mPauses = mResumes = 0;
        EXPECT_EQ(picker.getDir(), c.result) << c.args.back();
        EXPECT_EQ(picker.getDirName(), c.dir) << c.args.back();
        EXPECT_EQ(mPauses, 1);
        EXPECT_EQ(mResumes, 1);
    }
}

TEST(DirPickerPath, AcceptsFirstLineOnly)
{
    EXPECT_EQ(XeDirPicker::acceptChosenPath("/a/b\n/c\n"), "/a/b");
    EXPECT_EQ(XeDirPicker::acceptChosenPath("/a/b\r\n"), "/a/b");
    EXPECT_EQ(XeDirPicker::acceptChosenPath("/a\tb\n"), "");
    EXPECT_EQ(XeDirPicker::acceptChosenPath(std::string("/a\0b", 4)), "");
    EXPECT_EQ(XeDirPicker::acceptChosenPath("\n/a"), "");
}

TEST_F(DirPickerTest, BrowsingDisabledShowsNothingAndNeverCallsBack)
{
    mControls.setControl("Global", "LocalFileSystemBrowsingEnabled", false);
    const std::string marker = mDir.path("started");
    XeDirPicker::setChooserCommand({STAND, "--wait", marker});
    XeDirPicker picker;
    EXPECT_FALSE(picker.getDir());
    EXPECT_EQ(mPauses, 0);

    startThread();
    waitForDead(1);
    XeDirPickerThread::clearDead();
    EXPECT_EQ(XeDirPickerThread::deadCount(), 0u);
    EXPECT_TRUE(mCalls.empty());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(DirPickerTest, CancelledChooserCallsNothingAndThreadIsStillDeleted)
{
    XeDirPicker::setChooserCommand({STAND, "--cancel"});
    startThread();
    waitForDead(1);
    XeDirPickerThread::clearDead();
    EXPECT_EQ(XeDirPickerThread::deadCount(), 0u);
    EXPECT_TRUE(mCalls.empty());
    EXPECT_EQ(mPauses, 0); // the thread's picker does not block the agent
}

TEST_F(DirPickerTest, ThreadsFinishingInOneFrameAreNotifiedInFinishingOrder)
{
    XeDirPicker::setChooserCommand({STAND, "--print", "/first"});
    startThread();
    waitForDead(1);
    XeDirPicker::setChooserCommand({STAND, "--print", "/second"});
    startThread();
    waitForDead(2);
    EXPECT_TRUE(mCalls.empty()); // nothing before the main thread's turn
    XeDirPickerThread::clearDead();
    EXPECT_EQ(mCalls, (std::vector<std::string>{"/first", "/second"}));
    XeDirPickerThread::clearDead();
    EXPECT_EQ(mCalls.size(), 2u);
}

TEST_F(DirPickerTest, LeavingRunningStatusEndsTheOpenChooserWithoutCallback)
{
    const std::string marker = mDir.path("open");
    XeDirPicker::setChooserCommand({STAND, "--wait", marker});
    startThread();
    ASSERT_TRUE(waitFor([&marker] { return std::filesystem::exists(marker); }));

    XeEventPump& pump = XeEventPumps::getInstance()->obtain("XeApp");
    XeSD running;
    running["status"] = "running";
    pump.post(running);
    EXPECT_EQ(XeDirPickerThread::deadCount(), 0u);

    XeSD quitting;
    quitting["status"] = "quitting";
    EXPECT_FALSE(pump.post(quitting)); // the listener never consumes it
    waitForDead(1);
    XeDirPickerThread::clearDead();
    EXPECT_TRUE(mCalls.empty());
    EXPECT_FALSE(pump.getListener("DirPicker").connected());
}
} // namespace
