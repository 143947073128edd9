#include "xelogrecorders.h"

#include "xelinebuffer.h"
#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Lines of a file, without the line ends.
std::vector<std::string> fileLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

class TestLineBuffer : public XeLineBuffer
{
public:
    void clearLines() override { mLines.clear(); }
    void appendLine(const std::string& line) override { mLines.push_back(line); }
    std::vector<std::string> mLines;
};

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : mName(name)
    {
        if (const char* old = std::getenv(name))
        {
            mOld = old;
        }
        if (value)
        {
            ::setenv(name, value, 1);
        }
        else
        {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (mOld)
        {
            ::setenv(mName, mOld->c_str(), 1);
        }
        else
        {
            ::unsetenv(mName);
        }
    }

private:
    const char* mName;
    std::optional<std::string> mOld;
};

// Puts a pseudo-terminal in raw mode on descriptor 2 while it lives, so that
// standard error is a real terminal and the bytes written to it can be read
// back unchanged from the other side.
class StderrOnTerminal
{
public:
    StderrOnTerminal()
    {
        mMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (mMaster < 0 || ::grantpt(mMaster) != 0 || ::unlockpt(mMaster) != 0)
        {
            return;
        }
        int follower = ::open(::ptsname(mMaster), O_RDWR | O_NOCTTY);
        if (follower < 0)
        {
            return;
        }
        termios mode{};
        ::tcgetattr(follower, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(follower, TCSANOW, &mode);

        std::fflush(stderr);
        mSavedStderr = ::dup(STDERR_FILENO);
        ::dup2(follower, STDERR_FILENO);
        ::close(follower);
        mReady = true;
    }
    ~StderrOnTerminal()
    {
        restore();
        if (mMaster >= 0)
        {
            ::close(mMaster);
        }
    }

    bool ready() const { return mReady; }

    // Gives standard error back, then returns what reached the terminal.
    std::string finish()
    {
        restore();
        std::string out;
        char buffer[256];
        // Everything was written before the restore; a short poll only has to
        // cover the terminal passing the bytes on.
        pollfd wait{mMaster, POLLIN, 0};
        while (::poll(&wait, 1, 200) > 0)
        {
            ssize_t got = ::read(mMaster, buffer, sizeof(buffer));
            if (got <= 0)
            {
                break;
            }
            out.append(buffer, static_cast<size_t>(got));
        }
        return out;
    }

private:
    void restore()
    {
        if (mSavedStderr >= 0)
        {
            std::fflush(stderr);
            ::dup2(mSavedStderr, STDERR_FILENO);
            ::close(mSavedStderr);
            mSavedStderr = -1;
        }
    }

    int mMaster = -1;
    int mSavedStderr = -1;
    bool mReady = false;
};

class LogRecorders : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        ASSERT_TRUE(mDir.create("xelogrecorders"));
    }
    void TearDown() override
    {
        LogCaptureTest::TearDown();
        mDir.remove();
    }

    std::string path(const std::string& name) const { return mDir.path(name); }

    template <typename T>
    int countAttached()
    {
        int n = 0;
        for (const auto& recorder : settings().recorders)
        {
            n += dynamic_cast<T*>(recorder.get()) ? 1 : 0;
        }
        return n;
    }

    TempTestDir mDir;
};

TEST_F(LogRecorders, RecordsGoOnlyToTheLatestLogFile)
{
    const std::string first = path("first.log");
    const std::string second = path("second.log");

    XeError::setLogFile(first);
    XE_INFOS() << "into first";
    XeError::setLogFile(second);
    XE_INFOS() << "into second";

    EXPECT_EQ(XeError::getLogFilePath(), second);
    EXPECT_EQ(countAttached<XeError::RecordToFile>(), 1);
    ASSERT_EQ(fileLines(first).size(), 1u);
    EXPECT_EQ(messageOf(fileLines(first)[0]), "into first");
    ASSERT_EQ(fileLines(second).size(), 1u);
    EXPECT_EQ(messageOf(fileLines(second)[0]), "into second");

    // An empty path just stops file logging.
    XeError::setLogFile("");
    XE_INFOS() << "nowhere";
    EXPECT_EQ(XeError::getLogFilePath(), "");
    EXPECT_EQ(countAttached<XeError::RecordToFile>(), 0);
    EXPECT_EQ(fileLines(second).size(), 1u);
}

TEST_F(LogRecorders, LogFileAppendsOneEscapedLinePerRecord)
{
    const std::string log = path("viewer.log");
    {
        std::ofstream existing(log);
        existing << "earlier run\n";
    }
    XeError::setLogFile(log);
    XE_WARNS("Tag") << "two\nlines";

    // Flushed at once with alwaysFlush (the default): readable while open.
    std::vector<std::string> lines = fileLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_NE(lines[1].find("WARNING #Tag# "), std::string::npos) << lines[1];
    EXPECT_EQ(messageOf(lines[1]), "two\\nlines");
}

TEST_F(LogRecorders, LogFileWithoutAlwaysFlushStillEndsEveryRecord)
{
    settings().alwaysFlush = false;
    const std::string log = path("buffered.log");
    XeError::setLogFile(log);
    XE_INFOS() << "one";
    XE_INFOS() << "two";
    XeError::setLogFile(""); // closes the stream

    std::vector<std::string> lines = fileLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(messageOf(lines[0]), "one");
    EXPECT_EQ(messageOf(lines[1]), "two");
}

TEST_F(LogRecorders, UnopenableLogFileIsReportedAndLeavesNoFileRecorder)
{
    XeError::setLogFile(path("good.log"));
    const std::string bad = path("missing-dir/viewer.log");
    XeError::setLogFile(bad);

    EXPECT_EQ(XeError::getLogFilePath(), "");
    EXPECT_EQ(countAttached<XeError::RecordToFile>(), 0);
    std::vector<std::string> got = messages();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "Error setting log file to " + bad);
    EXPECT_EQ(mCapture->mRecords.back().first, XeError::LEVEL_INFO);
}

TEST_F(LogRecorders, InstallersKeepOneRecorderOfEachKind)
{
    XeError::enableStderrOutput();
    XeError::enableStderrOutput();
    EXPECT_EQ(countAttached<XeError::RecordToStderr>(), 1);

    TestLineBuffer first;
    TestLineBuffer second;
    XeError::setLineBufferOutput(&first);
    XeError::setLineBufferOutput(&second);
    EXPECT_EQ(countAttached<XeError::RecordToFixedBuffer>(), 1);
    EXPECT_EQ(XeError::findRecorder<XeError::RecordToFixedBuffer>()->buffer(), &second);

    // attachRecorder itself does not check kinds.
    XeError::attachRecorder(std::make_shared<XeError::RecordToStderr>());
    EXPECT_EQ(countAttached<XeError::RecordToStderr>(), 2);
}

TEST_F(LogRecorders, FindRecorderGivesTheFirstOfAKindOrNothing)
{
    EXPECT_EQ(XeError::findRecorder<XeError::RecordToStderr>(), nullptr);
    auto a = std::make_shared<XeError::RecordToStderr>();
    auto b = std::make_shared<XeError::RecordToStderr>();
    XeError::attachRecorder(a);
    XeError::attachRecorder(b);
    EXPECT_EQ(XeError::findRecorder<XeError::RecordToStderr>(), a);
    EXPECT_EQ(XeError::findRecorder<CaptureRecorder>(), mCapture);
    EXPECT_EQ(XeError::findRecorder<XeError::RecordToFile>(), nullptr);
}

TEST_F(LogRecorders, LineBufferGetsMultiLineRecordsWithoutTagsUntilRemoved)
{
    TestLineBuffer buffer;
    XeError::setLineBufferOutput(&buffer);
    XE_INFOS("Hidden") << "a\nb";
    XeError::setLineBufferOutput(nullptr);
    XE_INFOS() << "after";

    ASSERT_EQ(buffer.mLines.size(), 1u);
    EXPECT_EQ(messageOf(buffer.mLines[0]), "a\nb");
    EXPECT_EQ(buffer.mLines[0].find("Hidden"), std::string::npos);
    EXPECT_EQ(countAttached<XeError::RecordToFixedBuffer>(), 0);
}

TEST_F(LogRecorders, GenericRecorderReceivesLevelAndSingleLineText)
{
    std::vector<std::pair<XeError::ELevel, std::string>> got;
    auto generic = [&got](XeError::ELevel level, const std::string& text) { got.emplace_back(level, text); };
    XeError::attachRecorder(std::make_shared<XeError::GenericRecorder<decltype(generic)>>(generic));

    XE_WARNS("T") << "x\ny";
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, XeError::LEVEL_WARN);
    EXPECT_EQ(messageOf(got[0].second), "x\\ny");
    EXPECT_NE(got[0].second.find("#T#"), std::string::npos);
}

TEST_F(LogRecorders, FieldFlagsOfTheBuiltInKinds)
{
    struct Case
    {
        const char* kind;
        std::shared_ptr<XeError::Recorder> recorder;
        bool tags, location, multiLine;
    };
    TestLineBuffer buffer;
    auto noop = [](XeError::ELevel, const std::string&) {};
    const Case cases[] = {
        {"file", std::make_shared<XeError::RecordToFile>(path("f.log")), true, true, false},
        {"stderr", std::make_shared<XeError::RecordToStderr>(), true, true, true},
        {"buffer", std::make_shared<XeError::RecordToFixedBuffer>(&buffer), false, true, true},
        {"debugger", std::make_shared<XeError::RecordToWinDebug>(), false, false, true},
        {"generic", std::make_shared<XeError::GenericRecorder<decltype(noop)>>(noop), true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        EXPECT_TRUE(c.recorder->wantsTime());
        EXPECT_TRUE(c.recorder->wantsLevel());
        EXPECT_TRUE(c.recorder->wantsFunction());
        EXPECT_EQ(c.recorder->wantsTags(), c.tags);
        EXPECT_EQ(c.recorder->wantsLocation(), c.location);
        EXPECT_EQ(c.recorder->wantsMultiline(), c.multiLine);
    }
}

TEST_F(LogRecorders, RecorderMaskSwitchesOnlyStderrBufferAndDebugger)
{
    TestLineBuffer buffer;
    auto noop = [](XeError::ELevel, const std::string&) {};
    auto file = std::make_shared<XeError::RecordToFile>(path("m.log"));
    auto err = std::make_shared<XeError::RecordToStderr>();
    auto line = std::make_shared<XeError::RecordToFixedBuffer>(&buffer);
    auto debugger = std::make_shared<XeError::RecordToWinDebug>();
    auto generic = std::make_shared<XeError::GenericRecorder<decltype(noop)>>(noop);

    struct Case
    {
        uint32_t mask;
        bool err, line, debugger;
    };
    const Case cases[] = {
        {0x00, false, false, false}, {0x04, true, false, false}, {0x08, false, true, false},
        {0x10, false, false, true},  {0xE3, false, false, false}, {0xFFFFFFFF, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        XeError::setRecorderMask(c.mask);
        EXPECT_EQ(err->isEnabled(), c.err);
        EXPECT_EQ(line->isEnabled(), c.line);
        EXPECT_EQ(debugger->isEnabled(), c.debugger);
        EXPECT_TRUE(file->isEnabled());
        EXPECT_TRUE(generic->isEnabled());
    }

    // And in delivery: with mask 0 the buffer stays empty, the file fills.
    XeError::setRecorderMask(0);
    XeError::setLogFile(path("delivered.log"));
    XeError::setLineBufferOutput(&buffer);
    XE_INFOS() << "masked";
    EXPECT_TRUE(buffer.mLines.empty());
    EXPECT_EQ(fileLines(path("delivered.log")).size(), 1u);
    EXPECT_EQ(messages().back(), "masked");
    XeError::setLineBufferOutput(nullptr);
}

TEST_F(LogRecorders, StderrIsPlainWhenNotATerminal)
{
    // The tests' standard error is a pipe or a file, never a terminal.
    if (::isatty(STDERR_FILENO))
    {
        GTEST_SKIP() << "standard error is a terminal here";
    }
    ScopedEnv env("XE_NO_ANSI_COLOR", nullptr);
    EXPECT_FALSE(XeError::RecordToStderr().usesAnsi());
}

TEST_F(LogRecorders, StderrColoursEachLevelOnATerminal)
{
    ScopedEnv env("XE_NO_ANSI_COLOR", nullptr);
    const std::string ESC = "\033";
    struct Case
    {
        XeError::ELevel level;
        const char* code;
    };
    // These are the defaults: the test environment does not set the
    // XE_ANSI_*_COLOR_CODE variables.
    const Case cases[] = {{XeError::LEVEL_ERROR, "160"},
                          {XeError::LEVEL_WARN, "11"},
                          {XeError::LEVEL_INFO, "14"},
                          {XeError::LEVEL_DEBUG, "7"},
                          {XeError::LEVEL_NONE, "7"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        StderrOnTerminal terminal;
        ASSERT_TRUE(terminal.ready());
        XeError::RecordToStderr recorder;
        bool ansi = recorder.usesAnsi();
        recorder.record(c.level, "a\nb");
        std::string written = terminal.finish();
        EXPECT_TRUE(ansi);
        EXPECT_EQ(written, ESC + "[38;5;" + c.code + "ma\nb\n" + ESC + "[0m");
    }
}

TEST_F(LogRecorders, NoAnsiColorSetEvenEmptyTurnsColourOff)
{
    for (const char* value : {"", "1"})
    {
        SCOPED_TRACE(value);
        ScopedEnv env("XE_NO_ANSI_COLOR", value);
        StderrOnTerminal terminal;
        ASSERT_TRUE(terminal.ready());
        XeError::RecordToStderr recorder;
        recorder.record(XeError::LEVEL_WARN, "a\nb");
        std::string written = terminal.finish();
        EXPECT_FALSE(recorder.usesAnsi());
        EXPECT_EQ(written, "a\nb\n");
    }
}

TEST_F(LogRecorders, DebuggerRecorderTakesRecordsQuietly)
{
    auto debugger = std::make_shared<XeError::RecordToWinDebug>();
    XeError::attachRecorder(debugger);
    XE_INFOS() << "for a debugger";
    debugger->record(XeError::LEVEL_INFO, "");
    EXPECT_EQ(messages().back(), "for a debugger");
}

} // namespace
