#include "xeprocess.h"

#include "processtestutil.h"
#include "xeprocesspipes.h"
#include "xesdserialize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::vector<std::string> keysOf(const XeSD& map)
{
    std::vector<std::string> keys;
    for (auto it = map.mapBegin(); it != map.mapEnd(); ++it)
    {
        keys.push_back(it->first);
    }
    return keys;
}

bool alive(int pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool listenerConnected()
{
    return XeEventPumps::getInstance()->obtain("mainloop").getListener("XeProcessListener").connected();
}

// ---------------------------------------------------------------------------
// Launch failures

struct FailureCase
{
    const char* what;
    std::function<void(XeProcess::Params&)> setUp;
    std::string desc;
    std::string text; // the whole error text, or its beginning when it ends in '\n'
};

class ProcessLaunchFailure : public ProcessTest
{
};

TEST_F(ProcessLaunchFailure, IsLoggedAnnouncedOnPostendAndGivesNull)
{
    const std::vector<FailureCase> cases = {
        {"no executable", [](XeProcess::Params&) {}, "",
         "not launched: failed parameter validation\n"},
        {"four files",
         [](XeProcess::Params& p) {
             p.executable = "/bin/true";
             for (int i = 0; i < 4; ++i)
             {
                 p.files.add(XeProcess::FileParam("pipe"));
             }
         },
         "true", "not launched: failed parameter validation\n"},
        {"unsupported type",
         [](XeProcess::Params& p) {
             p.executable = "/bin/true";
             p.files.add(XeProcess::FileParam("file", "log"));
         },
         "true", "For /bin/true: unsupported FileParam for stdin: type='file', name='log'"},
        {"unsupported type in a later slot",
         [](XeProcess::Params& p) {
             p.executable = "/bin/true";
             p.files.add(XeProcess::FileParam());
             p.files.add(XeProcess::FileParam("tty"));
         },
         "true", "For /bin/true: unsupported FileParam for stdout: type='tty', name=''"},
        {"missing program",
         [](XeProcess::Params& p) {
             p.executable = "/nonexistent dir/prog";
             p.args.add("a b");
             p.desc = "mine";
         },
         "mine", "\"/nonexistent dir/prog\" \"a b\" failed"},
        {"program not on the PATH",
         [](XeProcess::Params& p) { p.executable = "no-such-program-xe"; },
         "no-such-program-xe", "no-such-program-xe failed"},
        {"bad directory",
         [](XeProcess::Params& p) {
             p.executable = "/bin/true";
             p.cwd = "/nonexistent/dir";
         },
         "true", "cd /nonexistent/dir: /bin/true failed"},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        mCapture->mRecords.clear();
        XeProcess::Params params;
        c.setUp(params);
        params.postend = "failedlaunch";
        std::vector<XeSD> events;
        auto conn = collect(XeEventPumps::getInstance()->obtain("failedlaunch"), events);

        EXPECT_EQ(XeProcess::create(params), nullptr);

        ASSERT_EQ(events.size(), 1u);
        const XeSD& event = events[0];
        EXPECT_EQ(keysOf(event), (std::vector<std::string>{"desc", "state", "string"}));
        EXPECT_EQ(event.at("desc").toString(), c.desc);
        EXPECT_TRUE(event.at("state").isInteger());
        EXPECT_EQ(event.at("state").toInteger(), XeProcess::UNSTARTED);
        const std::string text = event.at("string").toString();
        if (c.text.back() == '\n')
        {
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        }
        else
        {
            EXPECT_EQ(text, c.text);
        }
        bool warned = false;
        for (const auto& [level, record] : mCapture->mRecords)
        {
            warned |= level == XeError::LEVEL_WARN &&
                      messageOf(record) == XeError::escapeForSingleLine(text);
        }
        EXPECT_TRUE(warned);
    }
    EXPECT_FALSE(listenerConnected());
}

TEST_F(ProcessLaunchFailure, ValidationTextCarriesTheParametersInNotation)
{
    XeProcess::Params params;
    params.args.add("x");
    params.postend = "invalid";
    std::vector<XeSD> events;
    auto conn = collect(XeEventPumps::getInstance()->obtain("invalid"), events);
    EXPECT_EQ(XeProcess::create(params), nullptr);
    ASSERT_EQ(events.size(), 1u);
    const std::string text = events[0].at("string").toString();
    XeSD written = XeSD::newMap();
    written["args"] = XeSD::newArray();
    written["args"].pushBack("x");
    written["postend"] = "invalid";
    std::ostringstream expected;
    expected << "not launched: failed parameter validation\n" << written;
    EXPECT_EQ(text, expected.str());
}

TEST_F(ProcessLaunchFailure, WithoutPostendNothingIsPosted)
{
    std::vector<XeSD> events;
    auto conn = collect(XeEventPumps::getInstance()->obtain(""), events);
    XeProcess::Params params;
    params.executable = "/nonexistent/prog";
    EXPECT_EQ(XeProcess::create(params), nullptr);
    EXPECT_TRUE(events.empty());
}

// ---------------------------------------------------------------------------
// Texts

TEST(ProcessTexts, QuotingOfCommandLineWords)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"", ""},
        {"with space", "\"with space\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\"b", "\"a\\\"b\""},
        {"\"already quoted\"", "\"already quoted\""},
        {"\"", "\"\\\"\""},
        {"tab\tand\\back", "tab\tand\\back"},
    };
    for (const auto& [word, quoted] : cases)
    {
        EXPECT_EQ(xe_process_quote(word), quoted) << word;
    }
}

TEST(ProcessTexts, CommandLineOfParameters)
{
    XeProcess::Params params;
    params.executable = "/opt/my app/run";
    params.args.add("--name");
    params.args.add("Jo \"J\" Smith");
    params.args.add("");
    std::ostringstream plain;
    plain << params;
    EXPECT_EQ(plain.str(), "\"/opt/my app/run\" --name \"Jo \\\"J\\\" Smith\" ");

    params.cwd = "/home/my dir";
    std::ostringstream withCwd;
    withCwd << params;
    EXPECT_EQ(withCwd.str(), "cd \"/home/my dir\": \"/opt/my app/run\" --name \"Jo \\\"J\\\" Smith\" ");
}

TEST(ProcessTexts, StatusStrings)
{
    using S = XeProcess::Status;
    const std::vector<std::pair<S, std::string>> cases = {
        {S{XeProcess::UNSTARTED, 0}, "d was never launched"},
        {S{XeProcess::RUNNING, 0}, "d running"},
        {S{XeProcess::EXITED, 0}, "d exited with code 0"},
        {S{XeProcess::EXITED, -1}, "d exited with code -1"},
        {S{XeProcess::KILLED, static_cast<int32_t>(0xC0000005u)}, "d killed with exception c0000005"},
        {S{XeProcess::KILLED, 9}, "d killed with exception 9"},
        {S{7, -2}, "d in unknown state 7 (-2)"},
    };
    for (const auto& [status, text] : cases)
    {
        EXPECT_EQ(XeProcess::getStatusString("d", status), text);
    }
}

TEST(ProcessTexts, BasenameDescAndSlotNames)
{
    EXPECT_EQ(XeProcess::basename("/usr/bin/cat"), "cat");
    EXPECT_EQ(XeProcess::basename("C:\\Program Files\\x.exe"), "x.exe");
    EXPECT_EQ(XeProcess::basename("a\\b/c"), "c");
    EXPECT_EQ(XeProcess::basename("plain"), "plain");
    EXPECT_EQ(XeProcess::basename("dir/"), "");

    XeProcess::Params params;
    params.executable = "/usr/bin/cat";
    EXPECT_EQ(XeProcess::getDesc(params), "cat");
    params.desc = "the cat";
    EXPECT_EQ(XeProcess::getDesc(params), "the cat");

    EXPECT_EQ(XeProcess::whichfile(0), "stdin");
    EXPECT_EQ(XeProcess::whichfile(1), "stdout");
    EXPECT_EQ(XeProcess::whichfile(2), "stderr");
    EXPECT_EQ(XeProcess::whichfile(5), "file slot 5");
}

TEST(ProcessTexts, AttachedFollowsAutokillUnlessGiven)
{
    XeProcess::Params params;
    EXPECT_TRUE(params.autokill());
    EXPECT_TRUE(params.attached());
    EXPECT_FALSE(params.attached.isProvided());
    XeProcess::FileParam inherit("", "");
    EXPECT_FALSE(inherit.type.isProvided());
    EXPECT_FALSE(inherit.name.isProvided());
    XeProcess::FileParam pipe("pipe", "n");
    EXPECT_TRUE(pipe.type.isProvided());
    EXPECT_TRUE(pipe.name.isProvided());
}

// ---------------------------------------------------------------------------
// Life of a child

class ProcessLife : public ProcessTest
{
};

TEST_F(ProcessLife, EndIsReportedOnPostendWithItsStatus)
{
    struct Case
    {
        std::string script;
        int state;
        int data;
    };
    const std::vector<Case> cases = {
        {"exit 0", XeProcess::EXITED, 0},
        {"exit 3", XeProcess::EXITED, 3},
        {"kill -9 $$", XeProcess::KILLED, SIGKILL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        std::vector<XeSD> events;
        auto conn = collect(XeEventPumps::getInstance()->obtain("ended"), events);
        XeProcessPtr child = launch(shell(c.script, 0, "ended"));
        ASSERT_TRUE(child);
        EXPECT_TRUE(child->isRunning());
        EXPECT_EQ(child->getStatusString(), child->getDesc() + " running");
        ASSERT_TRUE(framesUntil([&] { return !events.empty(); }));

        ASSERT_EQ(events.size(), 1u);
        const XeSD& event = events[0];
        EXPECT_EQ(keysOf(event), (std::vector<std::string>{"data", "desc", "id", "state", "string"}));
        EXPECT_EQ(event.at("id").toInteger(), child->getProcessID());
        EXPECT_EQ(event.at("desc").toString(), "sh (" + std::to_string(child->getProcessID()) + ")");
        EXPECT_EQ(event.at("state").toInteger(), c.state);
        EXPECT_EQ(event.at("data").toInteger(), c.data);
        EXPECT_EQ(event.at("string").toString(), child->getStatusString());
        EXPECT_EQ(child->getStatus().mState, c.state);
        EXPECT_FALSE(child->isRunning());
        mKeep.clear();
    }
    EXPECT_FALSE(listenerConnected());
}

TEST_F(ProcessLife, OneListenerServesAllRunningChildren)
{
    EXPECT_FALSE(listenerConnected());
    XeProcessPtr first = launch(shell("exec sleep 100"));
    XeProcessPtr second = launch(shell("exec sleep 100"));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(listenerConnected());

    EXPECT_FALSE(first->kill("test"));
    EXPECT_EQ(messages().back(), "test killing " + first->getDesc());
    ASSERT_TRUE(framesUntil([&] { return !first->isRunning(); }));
    EXPECT_EQ(first->getStatus().mState, XeProcess::KILLED);
    EXPECT_TRUE(listenerConnected());

    EXPECT_FALSE(XeProcess::kill(second, "test"));
    ASSERT_TRUE(framesUntil([&] { return !second->isRunning(); }));
    EXPECT_FALSE(listenerConnected());

    // Killing a child that has ended is a no-op that says so.
    const size_t before = mCapture->mRecords.size();
    EXPECT_TRUE(first->kill("again"));
    EXPECT_TRUE(XeProcess::kill(XeProcessPtr(), "nobody"));
    EXPECT_FALSE(XeProcess::isRunning(XeProcessPtr()));
    EXPECT_EQ(mCapture->mRecords.size(), before);
}

TEST_F(ProcessLife, PostendListenerMayDropTheLastReference)
{
    // Two children end in the same frame; the listener releases both, the
    // second before the poll has reached it.
    std::vector<XeProcessPtr> children;
    for (int i = 0; i < 2; ++i)
    {
        children.push_back(XeProcess::create(shell("exit 0", 2, "dropper")));
        ASSERT_TRUE(children.back());
    }
    for (const XeProcessPtr& child : children)
    {
        waitForEnd(child->getProcessID());
    }
    int ended = 0;
    XeTempBoundListener conn = XeEventPumps::getInstance()->obtain("dropper").listen(
        "drop", [&](const XeSD&) {
            ++ended;
            children.clear();
            return false;
        });
    frame();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(children.empty());
    frame();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(listenerConnected());
}

TEST_F(ProcessLife, StdoutIsBufferedBeforeTheEndIsPosted)
{
    XeProcessPtr child = launch(shell("head -c 3000 /dev/zero | tr '\\0' x; printf end", 2, "buffered"));
    ASSERT_TRUE(child);
    auto& out = child->getPipe<XeProcess::ReadPipe>(XeProcess::STDOUT);
    size_t sizeAtEnd = 0;
    bool sawEnd = false;
    XeTempBoundListener conn = XeEventPumps::getInstance()->obtain("buffered").listen(
        "check", [&](const XeSD&) {
            sizeAtEnd = out.size();
            sawEnd = true;
            return false;
        });
    ASSERT_TRUE(framesUntil([&] { return sawEnd; }));
    EXPECT_EQ(sizeAtEnd, 3003u);
    EXPECT_EQ(out.peek(3000), "end");
}

TEST_F(ProcessLife, DestructionKillsOnlyAttachedChildren)
{
    struct Case
    {
        const char* what;
        int autokill; // -1: not given
        int attached;
        bool survives;
    };
    const std::vector<Case> cases = {
        {"defaults", -1, -1, false},
        {"attached", 0, 1, false},
        {"autokill only", 1, 0, true},
        {"neither, attached from autokill", 0, -1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XeProcess::Params params = shell("exec sleep 100");
        if (c.autokill >= 0)
        {
            params.autokill = c.autokill != 0;
        }
        if (c.attached >= 0)
        {
            params.attached = c.attached != 0;
        }
        XeProcessPtr child = XeProcess::create(params);
        ASSERT_TRUE(child);
        const int pid = child->getProcessID();
        child.reset();
        if (c.survives)
        {
            EXPECT_TRUE(alive(pid));
            ::kill(pid, SIGKILL);
        }
        EXPECT_EQ(waitForEnd(pid).si_code, CLD_KILLED);
        // The ended child is collected by the poll, not left as a zombie.
        EXPECT_TRUE(framesUntil([&] { return ::kill(pid, 0) != 0; }));
    }
    EXPECT_TRUE(framesUntil([] { return !listenerConnected(); }));
}

TEST_F(ProcessLife, AutokillEndsTheChildWithItsParent)
{
    // A sub-process of the test launches a child with autokill and is then
    // killed; the child holds the write end of a pipe, so its end shows as
    // end of input here.
    int watch[2];
    int ready[2];
    ASSERT_EQ(::pipe(watch), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t sub = ::fork();
    ASSERT_GE(sub, 0);
    if (sub == 0)
    {
        ::dup2(watch[1], 1);
        XeProcessPtr child = XeProcess::create(shell("exec sleep 100"));
        const int pid = child ? child->getProcessID() : 0;
        (void)!::write(ready[1], &pid, sizeof(pid));
        for (;;)
        {
            ::pause();
        }
    }
    ::close(watch[1]);
    ::close(ready[1]);
    int grandchild = 0;
    ASSERT_EQ(::read(ready[0], &grandchild, sizeof(grandchild)), static_cast<ssize_t>(sizeof(grandchild)));
    ASSERT_GT(grandchild, 0);
    ::kill(sub, SIGKILL);
    ::waitpid(sub, nullptr, 0);

    pollfd fd{watch[0], POLLIN, 0};
    const int got = ::poll(&fd, 1, 20000);
    EXPECT_EQ(got, 1) << "the child outlived its parent";
    if (got == 1)
    {
        char byte;
        EXPECT_EQ(::read(watch[0], &byte, 1), 0);
    }
    else
    {
        ::kill(grandchild, SIGKILL);
    }
    ::close(watch[0]);
    ::close(ready[0]);
}

// ---------------------------------------------------------------------------
// Pipe look-up

TEST_F(ProcessLife, PipeLookUpNamesWhatIsMissing)
{
    XeProcessPtr child = launch(shell("exec cat", 2));
    ASSERT_TRUE(child);
    const std::string desc = child->getDesc();
    std::string error = "stale";
    EXPECT_NE(child->getPipePtr<XeProcess::WritePipe>(error, XeProcess::STDIN), nullptr);
    EXPECT_EQ(error, "");
    EXPECT_NE(child->getPipePtr<XeProcess::ReadPipe>(error, XeProcess::STDOUT), nullptr);

    struct Case
    {
        int slot;
        bool wantRead;
        std::string text;
    };
    const std::vector<Case> cases = {
        {3, true, desc + " has no slot 3"},
        {XeProcess::STDERR, true, desc + " stderr not a monitored pipe"},
        {XeProcess::STDIN, true, desc + " stdin not a ReadPipe"},
        {XeProcess::STDOUT, false, desc + " stdout not a WritePipe"},
    };
    for (const Case& c : cases)
    {
        const auto slot = static_cast<XeProcess::FILESLOT>(c.slot);
        const void* found = c.wantRead
                                ? static_cast<const void*>(child->getPipePtr<XeProcess::ReadPipe>(error, slot))
                                : static_cast<const void*>(child->getPipePtr<XeProcess::WritePipe>(error, slot));
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(error, c.text);
        try
        {
            if (c.wantRead)
            {
                child->getPipe<XeProcess::ReadPipe>(slot);
            }
            else
            {
                child->getPipe<XeProcess::WritePipe>(slot);
            }
            ADD_FAILURE() << "no exception for " << c.text;
        }
        catch (const XeProcess::NoPipe& e)
        {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST_F(ProcessLife, NamedPipeIsMadeDistinctWithAWarning)
{
    XeProcess::Params params = shell("exec cat");
    params.files.add(XeProcess::FileParam("pipe", "shared"));
    XeProcessPtr child = launch(params);
    ASSERT_TRUE(child);
    const std::vector<std::string> logged = messages();
    EXPECT_EQ(std::count(logged.begin(), logged.end(),
                         "For /bin/sh: internal names for reusing pipes ('shared' for stdin) are not "
                         "yet supported -- creating distinct pipe"),
              1);
    std::string error;
    EXPECT_NE(child->getPipePtr<XeProcess::WritePipe>(error, XeProcess::STDIN), nullptr);
}
} // namespace
