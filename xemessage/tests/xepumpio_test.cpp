#include "xepumpio.h"

#include "xeiosocket.h"
#include "pumptestsupport.h"

#include "xeframestopwatch.h"
#include "xetimer.h"

#include <gtest/gtest.h>

#include <apr_network_io.h>

using S = XeIOPipe;

namespace
{
class PumpTest : public AprTest
{
protected:
    void SetUp() override
    {
        AprTest::SetUp();
        mBase = XeTimer::totalMicroseconds();
        setClock(0);
        mPump = std::make_unique<XePumpIO>(gAPRPoolp);
    }
    void TearDown() override
    {
        mPump.reset();
        XeFrameStopwatch::setWallClockForTest(std::nullopt);
        AprTest::TearDown();
    }
    // Frame time the given microseconds after the test's start.
    void setClock(std::uint64_t usecs)
    {
        XeFrameStopwatch::setWallClockForTest(mBase + usecs);
        XeFrameStopwatch::updateFrameClock();
    }
    XeIOPipe::ptr_t pipe(const std::string& name, ScriptPipe::process_fn process,
                         ScriptPipe::error_fn onError = [](S::EStatus s) { return s; })
    {
        return new ScriptPipe(name, &mLog, std::move(process), std::move(onError));
    }

    std::uint64_t mBase = 0;
    std::unique_ptr<XePumpIO> mPump;
    std::vector<std::string> mLog;
};
} // namespace

TEST(IOPipeStatus, NamesAndEventTexts)
{
    const struct
    {
        S::EStatus status;
        const char* name;
    } names[] = {{S::STATUS_OK, "STATUS_OK"},
                 {S::STATUS_NEED_PROCESS, "STATUS_NEED_PROCESS"},
                 {S::STATUS_EXPIRED, "STATUS_EXPIRED"},
                 {static_cast<S::EStatus>(5), ""},
                 {static_cast<S::EStatus>(-7), ""}};
    for (const auto& c : names)
    {
        EXPECT_EQ(S::lookupStatusString(c.status), c.name) << c.status;
    }
    const struct
    {
        std::int32_t events;
        const char* text;
    } events[] = {{0x21, "read,hangup"}, {0, ""}, {0x04, "write"}, {0x77, "read,priority,write,error,hangup,invalid"}};
    for (const auto& c : events)
    {
        EXPECT_EQ(xe_poll_events_string(c.events), c.text) << c.events;
    }
}

TEST_F(PumpTest, EmptyChainIsRefused)
{
    EXPECT_FALSE(mPump->addChain({}, 10.0f));
    mPump->pump();
    EXPECT_EQ(mPump->runningChainCount(), 0u);
}

TEST_F(PumpTest, ChainTimeoutExpiresOnlyAfterItHasRun)
{
    const struct
    {
        const char* name;
        float timeout;
        std::uint64_t firstPumpAt; // microseconds after adding
        std::uint64_t quietUntil;  // a pump here must not expire it (0: none)
        std::uint64_t expiresAt;   // 0: never
    } cases[] = {
        {"five seconds", 5.0f, 0, 4999000, 5000001},
        {"first run late: the next pump expires it", 5.0f, 6000000, 0, 6000000},
        {"no time-out", 0.0f, 0, 1000000000, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mLog.clear();
        setClock(0);
        ASSERT_TRUE(mPump->addChain({pipe("p", returning(S::STATUS_BREAK))}, c.timeout));
        setClock(c.firstPumpAt);
        mPump->pump();
        if (c.quietUntil)
        {
            setClock(c.quietUntil);
            mPump->pump();
        }
        EXPECT_EQ(mPump->runningChainCount(), 1u);
        EXPECT_EQ(std::count(mLog.begin(), mLog.end(), "p.error(STATUS_EXPIRED)"), 0);
        if (c.expiresAt)
        {
            setClock(c.expiresAt);
            mPump->pump();
            EXPECT_EQ(std::count(mLog.begin(), mLog.end(), "p.error(STATUS_EXPIRED)"), 1);
            // Not handled: the chain is gone.
            EXPECT_EQ(mPump->runningChainCount(), 0u);
        }
        else
        {
            mPump.reset(new XePumpIO(gAPRPoolp));
        }
    }
}

TEST_F(PumpTest, ErrorsTravelBackwardsUntilHandled)
{
    const struct
    {
        const char* name;
        ScriptPipe::error_fn middle;
        ScriptPipe::error_fn first;
        std::vector<std::string> errorLog;
        bool resumes;
    } cases[] = {
        {"first pipe handles it", [](S::EStatus s) { return s; },
         [](S::EStatus s) { return s == S::STATUS_ERROR ? S::STATUS_OK : s; },
         {"last.error(STATUS_ERROR)", "middle.error(STATUS_ERROR)", "first.error(STATUS_ERROR)"}, true},
        {"middle turns it into another error the first handles",
         [](S::EStatus) { return S::STATUS_LOST_CONNECTION; },
         [](S::EStatus s) { return s == S::STATUS_LOST_CONNECTION ? S::STATUS_OK : s; },
         {"last.error(STATUS_ERROR)", "middle.error(STATUS_ERROR)", "first.error(STATUS_LOST_CONNECTION)"}, true},
        {"middle answers stop", [](S::EStatus) { return S::STATUS_STOP; }, [](S::EStatus) { return S::STATUS_OK; },
         {"last.error(STATUS_ERROR)", "middle.error(STATUS_ERROR)"}, false},
        {"nobody handles it", [](S::EStatus s) { return s; }, [](S::EStatus s) { return s; },
         {"last.error(STATUS_ERROR)", "middle.error(STATUS_ERROR)", "first.error(STATUS_ERROR)"}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mLog.clear();
        int lastCalls = 0;
        auto last = [&lastCalls](const XeChannelPair&, S::buffer_ptr_t&, bool&, XePumpIO*)
        { return ++lastCalls == 1 ? S::STATUS_ERROR : S::STATUS_BREAK; };
        ASSERT_TRUE(mPump->addChain({pipe("first", returning(S::STATUS_OK), c.first),
                                     pipe("middle", returning(S::STATUS_OK), c.middle), pipe("last", last)},
                                    0.0f));
        mPump->pump();
        std::vector<std::string> errors;
        for (const auto& line : mLog)
        {
            if (line.find(".error(") != std::string::npos)
            {
                errors.push_back(line);
            }
        }
        EXPECT_EQ(errors, c.errorLog);
        EXPECT_EQ(mPump->runningChainCount(), c.resumes ? 1u : 0u);
        if (c.resumes)
        {
            // The next pass starts after the pipe that handled it.
            mLog.clear();
            mPump->pump();
            EXPECT_EQ(mLog, (std::vector<std::string>{"middle.process", "last.process"}));
        }
        mPump.reset(new XePumpIO(gAPRPoolp));
    }
}

TEST_F(PumpTest, ProcessStatusesMoveTheHead)
{
    // done moves the head past the pipe and sets end of stream; need-process
    // makes the pipe run again; stop ends the chain.
    bool eosSeen = false;
    int doneCalls = 0;
    auto once = [&doneCalls](const XeChannelPair&, S::buffer_ptr_t&, bool&, XePumpIO*)
    { return ++doneCalls == 1 ? S::STATUS_DONE : S::STATUS_OK; };
    int needCalls = 0;
    auto need = [&needCalls](const XeChannelPair&, S::buffer_ptr_t&, bool&, XePumpIO*)
    { return ++needCalls < 3 ? S::STATUS_NEED_PROCESS : S::STATUS_STOP; };
    auto tail = [&eosSeen](const XeChannelPair&, S::buffer_ptr_t&, bool& eos, XePumpIO*)
    {
        eosSeen = eos;
        return S::STATUS_OK;
    };
    ASSERT_TRUE(mPump->addChain({pipe("done", once), pipe("need", need), pipe("tail", tail)}, 0.0f));
    mPump->pump();
    EXPECT_TRUE(eosSeen);
    mPump->pump();
    mPump->pump();
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(needCalls, 3);
    EXPECT_EQ(std::count(mLog.begin(), mLog.end(), "tail.process"), 2);
    EXPECT_EQ(mPump->runningChainCount(), 0u);
}

TEST_F(PumpTest, StopRemovesTheChainAndItsPollCondition)
{
    XeSocket::ptr_t udp = XeSocket::create(nullptr, XeSocket::DATAGRAM_UDP, XeSocket::PORT_EPHEMERAL);
    ASSERT_TRUE(udp);
    int calls = 0;
    ScriptPipe* self = nullptr;
    auto watcher = [&](const XeChannelPair&, S::buffer_ptr_t&, bool&, XePumpIO* pump)
    {
        if (++calls > 1)
        {
            return S::STATUS_STOP;
        }
        apr_pollfd_t poll = {};
        poll.desc_type = APR_POLL_SOCKET;
        poll.reqevents = APR_POLLOUT; // an unconnected UDP socket is always writable
        poll.desc.s = udp->getSocket();
        EXPECT_TRUE(pump->setConditional(self, &poll));
        return S::STATUS_BREAK;
    };
    self = new ScriptPipe("w", &mLog, watcher);
    ASSERT_TRUE(mPump->addChain({XeIOPipe::ptr_t(self)}, 0.0f));
    mPump->pump();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(mPump->hasPollset());
    // The condition is in the poll set from the next pass; the socket is
    // writable, so the chain runs and stops.
    mPump->pump();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(mPump->runningChainCount(), 0u);
    EXPECT_TRUE(mPump->hasPollset());
    mPump->pump();
    EXPECT_FALSE(mPump->hasPollset());
}

TEST_F(PumpTest, ConditionsOutsideAPassAreRefused)
{
    XeIOPipe::ptr_t p = pipe("p", returning(S::STATUS_OK));
    apr_pollfd_t poll = {};
    EXPECT_FALSE(mPump->setConditional(nullptr, &poll));
    EXPECT_FALSE(mPump->setConditional(p.get(), &poll));
}

TEST_F(PumpTest, TransferChainsEndWhenAPipeTurnsInvalid)
{
    // Only chains that carry a transfer ask their pipes; the array of such a
    // chain is shared with other threads and gets a mutex.
    struct Checked : public ScriptPipe
    {
        Checked(bool valid, std::vector<std::string>* log, process_fn process)
            : ScriptPipe("p", log, std::move(process)), mValid(valid)
        {
        }
        bool isValid() override { return mValid; }
        bool mValid;
    };
    bool threaded = false;
    auto probe = [&threaded](const XeChannelPair&, S::buffer_ptr_t& buffer, bool&, XePumpIO*)
    {
        threaded = buffer->getMutex() != nullptr;
        return S::STATUS_BREAK;
    };
    const struct
    {
        bool transfer;
        bool valid;
        bool runs;
    } cases[] = {{false, false, true}, {true, true, true}, {true, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.transfer ? "transfer" : "plain") + (c.valid ? ", valid" : ", invalid"));
        mLog.clear();
        threaded = false;
        mPump.reset(new XePumpIO(gAPRPoolp));
        ASSERT_TRUE(mPump->addChain({XeIOPipe::ptr_t(new Checked(c.valid, &mLog, probe))}, 0.0f, c.transfer));
        mPump->pump();
        EXPECT_EQ(mPump->runningChainCount(), c.runs ? 1u : 0u);
        EXPECT_EQ(mLog.size(), c.runs ? 1u : 0u);
        EXPECT_EQ(threaded, c.runs && c.transfer);
    }
}
