#include "xeprocesspipes.h"

#include "processtestutil.h"

#include <gtest/gtest.h>

#include <apr_file_io.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
class ProcessPipes : public ProcessTest
{
protected:
    // The stdout pipe of a child that prints the bytes and ends; the child
    // has ended when this returns, its output waiting in the pipe.
    ReadPipeImpl& printed(const std::string& printfFormat, int pipes = 2)
    {
        mChild = launch(shell("printf '" + printfFormat + "'", pipes));
        EXPECT_TRUE(mChild);
        waitForEnd(mChild->getProcessID());
        return dynamic_cast<ReadPipeImpl&>(mChild->getPipe<XeProcess::ReadPipe>(XeProcess::STDOUT));
    }

    std::vector<std::string> filledCounts() const
    {
        std::vector<std::string> out;
        for (const std::string& m : messages())
        {
            if (m.rfind("filled ", 0) == 0)
            {
                out.push_back(m.substr(0, m.find(" of ")));
            }
        }
        return out;
    }

    XeProcessPtr mChild;
};

TEST_F(ProcessPipes, BytesWrittenToCatComeBackWhole)
{
    XeProcessPtr cat = launch(shell("exec cat", 2));
    ASSERT_TRUE(cat);
    std::string sent;
    for (int i = 0; i < 5000; ++i)
    {
        sent += static_cast<char>('a' + i % 26);
    }
    auto& in = cat->getPipe<XeProcess::WritePipe>(XeProcess::STDIN);
    auto& out = cat->getPipe<XeProcess::ReadPipe>(XeProcess::STDOUT);
    in.get_ostream() << sent;
    EXPECT_EQ(in.size(), 5000u);
    ASSERT_TRUE(framesUntil([&] { return out.size() >= sent.size(); }));
    EXPECT_EQ(in.size(), 0u);
    EXPECT_EQ(out.read(out.size()), sent);
}

TEST_F(ProcessPipes, WriteKeepsWhatTheChildCannotTakeYet)
{
    // The child never reads: the pipe fills and the rest waits, without
    // blocking the frame and without complaint.
    XeProcessPtr sleeper = launch(shell("exec sleep 100", 1));
    ASSERT_TRUE(sleeper);
    auto& in = sleeper->getPipe<XeProcess::WritePipe>(XeProcess::STDIN);
    in.get_ostream() << std::string(1 << 20, 'z');
    frame();
    EXPECT_GT(in.size(), 0u);
    EXPECT_LT(in.size(), size_t(1) << 20);
    const size_t left = in.size();
    frame();
    EXPECT_EQ(in.size(), left);
    for (const std::string& m : messages())
    {
        EXPECT_EQ(m.find("apr_file_write"), std::string::npos) << m;
    }
}

TEST_F(ProcessPipes, WriteToAClosedStdinStopsForGood)
{
    XeProcessPtr done = launch(shell("exit 0", 1));
    ASSERT_TRUE(done);
    waitForEnd(done->getProcessID());
    auto& in = dynamic_cast<WritePipeImpl&>(done->getPipe<XeProcess::WritePipe>(XeProcess::STDIN));
    in.get_ostream() << "hello";
    in.tick(XeSD());
    EXPECT_EQ(in.size(), 0u);
    EXPECT_TRUE(in.get_ostream().bad());
    in.get_ostream() << "more";
    EXPECT_EQ(in.size(), 0u);
    in.tick(XeSD());
    frame();
    const std::vector<std::string> logged = messages();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& m) { return m.find("closed by the child") != std::string::npos; }),
              1);
}

TEST_F(ProcessPipes, OneTickReadsEverythingPendingInChunks)
{
    XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
    mChild = launch(shell("head -c 10000 /dev/zero", 2));
    ASSERT_TRUE(mChild);
    waitForEnd(mChild->getProcessID());
    auto& out = dynamic_cast<ReadPipeImpl&>(mChild->getPipe<XeProcess::ReadPipe>(XeProcess::STDOUT));
    std::vector<XeSD> events;
    auto conn = collect(out.getPump(), events);

    out.tick(XeSD());
    EXPECT_EQ(filledCounts(), (std::vector<std::string>{"filled 4096", "filled 4096", "filled 1808"}));
    ASSERT_EQ(events.size(), 1u);
    const XeSD& event = events[0];
    EXPECT_EQ(event.at("len").toInteger(), 10000);
    EXPECT_EQ(event.at("data").toString(), "");
    EXPECT_EQ(event.at("slot").toInteger(), 1);
    EXPECT_EQ(event.at("name").toString(), "stdout");
    EXPECT_EQ(event.at("desc").toString(), mChild->getDesc() + " stdout");
    EXPECT_TRUE(event.at("eof").isBoolean());
    EXPECT_FALSE(event.at("eof").toBoolean());
    EXPECT_EQ(out.getPump().getName().rfind("ReadPipe", 0), 0u);
}

TEST_F(ProcessPipes, EventDataIsCappedByTheLimitAndNothingIsConsumed)
{
    std::string hundred;
    for (int i = 0; i < 100; ++i)
    {
        hundred += static_cast<char>('A' + i % 26);
    }
    ReadPipeImpl& out = printed(hundred);
    out.setLimit(20);
    EXPECT_EQ(out.getLimit(), 20u);
    std::vector<XeSD> events;
    auto conn = collect(out.getPump(), events);
    out.tick(XeSD());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("data").toString(), hundred.substr(0, 20));
    EXPECT_EQ(events[0].at("len").toInteger(), 100);
    EXPECT_EQ(out.size(), 100u);
    EXPECT_EQ(out.peek(), hundred);
}

TEST_F(ProcessPipes, EndOfInputIsPostedOnceThenNothing)
{
    XeProcessPtr child = launch(shell("printf abc", 2));
    ASSERT_TRUE(child);
    auto& out = child->getPipe<XeProcess::ReadPipe>(XeProcess::STDOUT);
    out.setLimit(100);
    std::vector<XeSD> events;
    auto conn = collect(out.getPump(), events);
    auto sawEof = [&] {
        return !events.empty() && events.back().at("eof").toBoolean();
    };
    ASSERT_TRUE(framesUntil(sawEof));
    const size_t count = events.size();
    EXPECT_EQ(events.back().at("data").toString(), "abc");
    EXPECT_EQ(events.back().at("len").toInteger(), 3);
    for (int i = 0; i < 5; ++i)
    {
        frame();
    }
    EXPECT_EQ(events.size(), count);
    // The bytes stay readable after the end.
    EXPECT_EQ(out.getline(), "abc");
}

TEST_F(ProcessPipes, BufferOperations)
{
    ReadPipeImpl& out = printed("abc\\r\\r\\n\\r\\nxyz\\n\\r\\r\\nlast");
    out.tick(XeSD());
    const size_t total = out.size();
    ASSERT_EQ(total, 19u);
    using P = XeProcess::ReadPipe;

    EXPECT_EQ(out.peek(total + 1), "");
    EXPECT_EQ(out.peek(total), "");
    EXPECT_EQ(out.peek(1, 2), "bc");
    EXPECT_EQ(out.peek(17, 100), "st");
    EXPECT_EQ(out.find('a', total + 1), P::npos);
    EXPECT_EQ(out.find("", total + 1), P::npos);
    EXPECT_EQ(out.find("", total), P::npos);
    EXPECT_EQ(out.find(""), 0u);
    EXPECT_EQ(out.find("", 4), 4u);
    EXPECT_EQ(out.find('\n'), 5u);
    EXPECT_EQ(out.find("\n"), out.find('\n'));
    EXPECT_EQ(out.find("\n", 6), out.find('\n', 6));
    EXPECT_EQ(out.find("xyz"), 8u);
    EXPECT_EQ(out.find("xyz", 9), P::npos);
    EXPECT_EQ(out.find("last"), 15u);
    EXPECT_EQ(out.find("lastx"), P::npos);
    EXPECT_EQ(out.size(), total);

    EXPECT_EQ(out.getline(), "abc");
    EXPECT_EQ(out.getline(), "\r");
    EXPECT_EQ(out.getline(), "xyz");
    EXPECT_EQ(out.getline(), "\r\r");
    EXPECT_EQ(out.read(2), "la");
    EXPECT_EQ(out.getline(), "st");
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(out.read(10), "");
    EXPECT_EQ(out.getline(), "");
    EXPECT_EQ(out.find('x'), P::npos);
}

TEST_F(ProcessPipes, IstreamConsumesTheBuffer)
{
    ReadPipeImpl& out = printed("12 words\\n");
    out.tick(XeSD());
    int number = 0;
    out.get_istream() >> number;
    EXPECT_EQ(number, 12);
    EXPECT_EQ(out.getline(), " words");
}

TEST_F(ProcessPipes, ReadsAreCappedPerTick)
{
    // A regular file never runs dry the way a pipe does, so one tick meets
    // the cap.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("xeprocesspipes-" + std::to_string(::getpid())))
                                 .string();
    const size_t total = ReadPipeImpl::MAX_READ_PER_TICK * 2 + 100;
    {
        std::ofstream file(path, std::ios::binary);
        file << std::string(total, 'q');
    }
    apr_pool_t* pool = nullptr;
    ASSERT_EQ(apr_pool_create(&pool, gAPRPoolp), APR_SUCCESS);
    apr_file_t* file = nullptr;
    ASSERT_EQ(apr_file_open(&file, path.c_str(), APR_FOPEN_READ, APR_FPROT_OS_DEFAULT, pool), APR_SUCCESS);
    {
        ReadPipeImpl reader("file", file, 1);
        std::vector<XeSD> events;
        auto conn = collect(reader.getPump(), events);
        reader.tick(XeSD());
        EXPECT_EQ(reader.size(), ReadPipeImpl::MAX_READ_PER_TICK);
        reader.tick(XeSD());
        EXPECT_EQ(reader.size(), 2 * ReadPipeImpl::MAX_READ_PER_TICK);
        reader.tick(XeSD());
        EXPECT_EQ(reader.size(), total);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_FALSE(events.back().at("eof").toBoolean());
        // The short read drained the file; the next tick meets its end.
        reader.tick(XeSD());
        ASSERT_EQ(events.size(), 4u);
        EXPECT_TRUE(events.back().at("eof").toBoolean());
        EXPECT_EQ(reader.size(), total);
    }
    apr_pool_destroy(pool);
    std::filesystem::remove(path);
}

TEST_F(ProcessPipes, FloodingChildIsKilledAtTheBufferCap)
{
    const size_t saved = ReadPipeImpl::sMaxBuffered;
    ReadPipeImpl::sMaxBuffered = 64 * 1024;
    XeProcessPtr flood = launch(shell("exec yes", 2));
    ASSERT_TRUE(flood);
    auto& out = flood->getPipe<XeProcess::ReadPipe>(XeProcess::STDOUT);
    EXPECT_TRUE(framesUntil([&] { return !flood->isRunning(); }));
    ReadPipeImpl::sMaxBuffered = saved;
    EXPECT_EQ(flood->getStatus().mState, XeProcess::KILLED);
    EXPECT_GE(out.size(), 64u * 1024);
    EXPECT_LT(out.size(), 64u * 1024 + ReadPipeImpl::CHUNK);
    const std::vector<std::string> logged = messages();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "ReadPipe killing " + flood->getDesc()), 1);
}
} // namespace
