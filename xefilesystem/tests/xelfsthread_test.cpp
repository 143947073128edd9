#include "xelfsthread.h"

#include "xeapr.h"
#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{
using handle_t = XeLFSThread::handle_t;

// Only fires when something is broken.
constexpr auto kGenerous = std::chrono::seconds(30);

// What the responders of one test were told, kept outside them so that it
// outlives them.
struct Outcomes
{
    std::mutex mutex;
    std::condition_variable cond;
    std::map<int, std::vector<int32_t>> calls; // responder id -> bytes, per call
    std::size_t total = 0;

    void add(int id, int32_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls[id].push_back(bytes);
        ++total;
        cond.notify_all();
    }
    bool waitForCalls(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, kGenerous, [&] { return total >= count; });
    }
    std::vector<int32_t> callsOf(int id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls[id];
    }
};

class RecordingResponder : public XeLFSThread::Responder
{
public:
    RecordingResponder(Outcomes& outcomes, int id) : mOutcomes(outcomes), mId(id) {}
    void completed(int32_t bytes) override { mOutcomes.add(mId, bytes); }

private:
    Outcomes& mOutcomes;
    int mId;
};

// Holds a pipe's both ends open so that the LFS thread can open it without
// blocking, and then fails to position in it.
class ScopedFifo
{
public:
    explicit ScopedFifo(const std::string& path)
    {
        if (::mkfifo(path.c_str(), 0600) == 0)
        {
            mFd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        }
    }
    ~ScopedFifo()
    {
        if (mFd >= 0)
        {
            ::close(mFd);
        }
    }
    bool ok() const { return mFd >= 0; }

private:
    int mFd = -1;
};

enum class Target
{
    PLAIN,       // a regular file in the test directory
    MISSING_DIR, // a file in a directory that does not exist
    FIFO,        // a named pipe: opens, but cannot seek
};

class XeLFSThreadTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        xe_init_apr();
        ASSERT_TRUE(mDir.create("lfs"));
    }
    void TearDown() override
    {
        if (XeLFSThread::sInstance)
        {
            XeLFSThread::cleanupClass();
        }
        xe_cleanup_apr();
        LogRecordsTest::TearDown();
    }

    std::string pathFor(const std::string& name, Target target) const
    {
        return mDir.path(target == Target::MISSING_DIR ? "missing/" + name : name);
    }
    static void putFile(const std::string& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::optional<std::string> fileContent(const std::string& path)
    {
        if (!std::filesystem::is_regular_file(path))
        {
            return std::nullopt;
        }
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

    // Pumps the instance as the main loop does and waits until the given
    // number of responders have been called.
    static bool pumpUntil(Outcomes& outcomes, std::size_t calls)
    {
        XeLFSThread::updateClass(1000);
        return outcomes.waitForCalls(calls);
    }

    TempTestDir mDir;
};

const char* modeName(bool threaded)
{
    return threaded ? "threaded" : "unthreaded";
}

struct WriteCase
{
    const char* name;
    Target target;
    std::optional<std::string> before; // the file's content first; none: no file
    int32_t offset;
    std::string data;
    int32_t numbytes; // negative values are passed as they are
    int32_t expected;
    std::optional<std::string> after; // none: no file afterwards
    std::string warning;               // "": no warning of this thread
    bool warningEndsWithPath;
};

const WriteCase kWriteCases[] = {
    {"offset 0 overwrites the head and keeps the tail", Target::PLAIN, "0123456789", 0, "abc", 3, 3, "abc3456789",
     "", false},
    {"an inner offset changes only the bytes written", Target::PLAIN, "0123456789", 7, "XY", 2, 2, "0123456XY9", "",
     false},
    {"offset 0 creates a missing file", Target::PLAIN, std::nullopt, 0, "abc", 3, 3, "abc", "", false},
    {"a negative offset appends", Target::PLAIN, "0123", -1, "ab", 2, 2, "0123ab", "", false},
    {"a negative offset creates a missing file", Target::PLAIN, std::nullopt, -1, "new", 3, 3, "new", "", false},
    {"a missing directory fails", Target::MISSING_DIR, std::nullopt, 0, "abc", 3, 0, std::nullopt,
     "XeLFS: Unable to write file: ", true},
    {"0 bytes still create the file", Target::PLAIN, std::nullopt, 0, "abc", 0, 0, "",
     "XeLFSThread: Request with numbytes = 0", false},
    {"a negative count writes nothing", Target::PLAIN, "0123", 0, "abc", -2, 0, "0123",
     "XeLFSThread: Request with numbytes = -2", false},
    {"a file that cannot seek fails", Target::FIFO, std::nullopt, 0, "abc", 3, 0, std::nullopt,
     "XeLFS: Unable to write file (seek failed): ", true},
};

struct ReadCase
{
    const char* name;
    Target target;
    std::optional<std::string> content; // none: no file
    int32_t offset;
    int32_t numbytes;
    std::string expected; // the bytes read
    std::string warning;
};

const ReadCase kReadCases[] = {
    {"the head", Target::PLAIN, "0123456789", 0, 4, "0123", ""},
    {"at an offset", Target::PLAIN, "0123456789", 6, 4, "6789", ""},
    {"more than the file holds", Target::PLAIN, "0123456789", 3, 100, "3456789", ""},
    {"a negative offset reads at the end", Target::PLAIN, "0123456789", -1, 4, "", ""},
    {"past the end", Target::PLAIN, "0123456789", 20, 4, "", ""},
    {"a missing file fails", Target::PLAIN, std::nullopt, 0, 4, "", "XeLFS: Unable to read file: "},
    {"a file that cannot seek fails", Target::FIFO, std::nullopt, 0, 4, "", "XeLFS: Unable to read file (seek failed): "},
};
} // namespace

TEST_F(XeLFSThreadTest, WritesAndReadsReportTheBytesDoneOnceEach)
{
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(modeName(threaded));
        XeLFSThread::initClass(threaded);
        ASSERT_NE(nullptr, XeLFSThread::sInstance);
        EXPECT_EQ(threaded, XeLFSThread::sInstance->isThreaded());
        EXPECT_EQ("LFS", XeLFSThread::sInstance->getName());
        Outcomes outcomes;
        std::vector<handle_t> handles;
        int id = 0;

        for (const WriteCase& c : kWriteCases)
        {
            SCOPED_TRACE(c.name);
            const std::string path = pathFor(std::string(modeName(threaded)) + "-w" + std::to_string(id), c.target);
            ScopedFifo fifo(c.target == Target::FIFO ? path : std::string());
            ASSERT_TRUE(c.target != Target::FIFO || fifo.ok());
            if (c.before)
            {
                putFile(path, *c.before);
            }
            ScopedLogCapture log;
            handles.push_back(XeLFSThread::sInstance->write(path, bytes(c.data), c.offset, c.numbytes,
                                                            new RecordingResponder(outcomes, id)));
            ASSERT_TRUE(pumpUntil(outcomes, id + 1));
            EXPECT_EQ(std::vector<int32_t>{c.expected}, outcomes.callsOf(id));
            if (c.target != Target::FIFO)
            {
                EXPECT_EQ(c.after, fileContent(path));
            }
            if (c.warning.empty())
            {
                EXPECT_EQ(0u, log.count("XeLFS"));
            }
            else
            {
                const std::string warning = c.warningEndsWithPath ? c.warning + path : c.warning;
                EXPECT_EQ(1u, log.count(XeError::LEVEL_WARN, warning));
            }
            ++id;
        }

        for (const ReadCase& c : kReadCases)
        {
            SCOPED_TRACE(c.name);
            const std::string path = pathFor(std::string(modeName(threaded)) + "-r" + std::to_string(id), c.target);
            ScopedFifo fifo(c.target == Target::FIFO ? path : std::string());
            ASSERT_TRUE(c.target != Target::FIFO || fifo.ok());
            if (c.content)
            {
                putFile(path, *c.content);
            }
            std::vector<uint8_t> buffer(128, '#');
            ScopedLogCapture log;
            handles.push_back(XeLFSThread::sInstance->read(path, buffer.data(), c.offset, c.numbytes,
                                                           new RecordingResponder(outcomes, id)));
            ASSERT_TRUE(pumpUntil(outcomes, id + 1));
            EXPECT_EQ(std::vector<int32_t>{static_cast<int32_t>(c.expected.size())}, outcomes.callsOf(id));
            // The bytes read land at the start of the buffer and nothing
            // beyond them is touched.
            std::string expectedBuffer = c.expected + std::string(buffer.size() - c.expected.size(), '#');
            EXPECT_EQ(expectedBuffer, std::string(buffer.begin(), buffer.end()));
            if (c.content)
            {
                EXPECT_EQ(c.content, fileContent(path)); // a read changes nothing
            }
            if (c.warning.empty())
            {
                EXPECT_EQ(0u, log.count("XeLFS"));
            }
            else
            {
                EXPECT_EQ(1u, log.count(XeError::LEVEL_WARN, c.warning + path));
            }
            ++id;
        }

        // Handles count up from 1 in the order the requests were queued.
        for (std::size_t i = 0; i < handles.size(); ++i)
        {
            EXPECT_EQ(i + 1, handles[i]);
        }
        if (!threaded)
        {
            EXPECT_EQ(0u, XeLFSThread::updateClass(0)); // nothing left behind
        }
        XeLFSThread::cleanupClass();
        EXPECT_EQ(nullptr, XeLFSThread::sInstance);
        // Every responder was called exactly once, and no more calls came
        // from the cleanup.
        EXPECT_EQ(static_cast<std::size_t>(id), outcomes.total);
    }
}

TEST_F(XeLFSThreadTest, NullRespondersCompleteSilently)
{
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(modeName(threaded));
        XeLFSThread::initClass(threaded);
        const std::string written = mDir.path(std::string(modeName(threaded)) + "-written");
        const std::string data = "payload";
        uint8_t buffer[4] = {};
        XeLFSThread::sInstance->write(written, bytes(data), 0, static_cast<int32_t>(data.size()), nullptr);
        XeLFSThread::sInstance->read(written, buffer, 0, sizeof(buffer), nullptr);
        XeLFSThread::sInstance->write(mDir.path("missing/file"), bytes(data), 0, 1, nullptr);
        // The thread takes requests in order: once the last one is answered,
        // the silent ones are done.
        Outcomes outcomes;
        XeLFSThread::sInstance->write(mDir.path("sentinel"), bytes(data), -1, 1, new RecordingResponder(outcomes, 0));
        ASSERT_TRUE(pumpUntil(outcomes, 1));
        EXPECT_EQ(data, fileContent(written));
        EXPECT_EQ("payl", std::string(buffer, buffer + sizeof(buffer)));
        XeLFSThread::cleanupClass();
        EXPECT_EQ(1u, outcomes.total);
    }
}

// Requests still queued when the cleanup begins are aborted: never
// performed, and their responders are told 0 once.
TEST_F(XeLFSThreadTest, CleanupAbortsQueuedRequestsAndAnswersEachOnceWithZero)
{
    struct Case
    {
        const char* name;
        std::function<XeLFSThread*()> make;
    };
    const Case cases[] = {
        // Nothing runs until it is updated.
        {"unthreaded", [] { return new XeLFSThread(false); }},
        // The thread waits before taking its first request.
        {"paused thread", [] { return new XeLFSThread(true, true); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XeLFSThread::sInstance = c.make();
        Outcomes outcomes;
        const std::string data = "abcdef";
        uint8_t buffer[8] = {};
        const std::string source = mDir.path("source");
        putFile(source, data);
        std::vector<std::string> targets;
        for (int id = 0; id < 3; ++id)
        {
            targets.push_back(mDir.path(std::string(c.name) + std::to_string(id)));
            XeLFSThread::sInstance->write(targets.back(), bytes(data), 0, 6, new RecordingResponder(outcomes, id));
        }
        XeLFSThread::sInstance->read(source, buffer, 0, sizeof(buffer), new RecordingResponder(outcomes, 3));
        XeLFSThread::sInstance->write(mDir.path("silent"), bytes(data), 0, 6, nullptr);
        EXPECT_EQ(0u, outcomes.total);

        XeLFSThread::cleanupClass();
        EXPECT_EQ(nullptr, XeLFSThread::sInstance);
        for (int id = 0; id < 4; ++id)
        {
            EXPECT_EQ(std::vector<int32_t>{0}, outcomes.callsOf(id)) << id;
        }
        for (const std::string& target : targets)
        {
            EXPECT_FALSE(std::filesystem::exists(target)) << target;
        }
        EXPECT_FALSE(std::filesystem::exists(mDir.path("silent")));
        EXPECT_EQ(0, buffer[0]);
    }
}

// A cleanup racing a running thread: whatever the thread got to is done in
// full, the rest is aborted, and every responder hears once either way.
TEST_F(XeLFSThreadTest, CleanupOfARunningThreadAnswersEveryResponderOnce)
{
    XeLFSThread::initClass(true);
    Outcomes outcomes;
    const std::string data = "12345";
    constexpr int kRequests = 40;
    for (int id = 0; id < kRequests; ++id)
    {
        XeLFSThread::sInstance->write(mDir.path("f" + std::to_string(id)), bytes(data), 0, 5,
                                      new RecordingResponder(outcomes, id));
    }
    XeLFSThread::cleanupClass();
    for (int id = 0; id < kRequests; ++id)
    {
        const std::vector<int32_t> calls = outcomes.callsOf(id);
        ASSERT_EQ(1u, calls.size()) << id;
        EXPECT_TRUE(calls[0] == 0 || calls[0] == 5) << id;
        const std::optional<std::string> content = fileContent(mDir.path("f" + std::to_string(id)));
        EXPECT_EQ(calls[0] == 5 ? std::optional<std::string>(data) : std::nullopt, content) << id;
    }
}

TEST_F(XeLFSThreadTest, MisuseIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        std::function<void(const std::string& path)> misuse;
        const char* message;
    };
    static const uint8_t kByte = 'x';
    const Case cases[] = {
        {"unknown operation",
         [](const std::string& path)
         {
             XeLFSThread thread(false);
             auto* req = new XeLFSThread::Request(&thread, 1, 7, path, nullptr, 0, 1, nullptr);
             req->processRequest();
         },
         "XeLFSThread::unknown operation: 7"},
        {"a write queued once cleanup began",
         [](const std::string& path)
         {
             XeLFSThread::initClass(true);
             XeLFSThread::sInstance->setQuitting();
             XeLFSThread::sInstance->write(path, &kByte, 0, 1, nullptr);
         },
         "XeLFSThread: request queued after cleanup began"},
        {"deleting a queued request",
         [](const std::string& path)
         {
             XeLFSThread thread(false);
             const handle_t handle = thread.write(path, &kByte, 0, 1, nullptr);
             thread.getRequest(handle)->deleteRequest();
         },
         "Attempt to delete a queued XeLFSThread::Request!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = mDir.path("target");
        EXPECT_DEATH(
            {
                XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
                c.misuse(path);
            },
            c.message);
    }
}
