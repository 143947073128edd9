#include "xeleap.h"

#include "xeeventapi.h"

#include "processtestutil.h"
#include "xesd.h"
#include "xesdserialize.h"
#include "xestringutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
class LeapTest : public ProcessTest
{
protected:
    void SetUp() override
    {
        ProcessTest::SetUp();
        XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
        mDir = std::filesystem::temp_directory_path() /
               ("xeleap_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override
    {
        // Children still running are ended, so that their handles go away.
        framesUntil([] { return XeLeap::instanceCount() == 0; }, 100);
        std::filesystem::remove_all(mDir);
        ProcessTest::TearDown();
    }

    // A child running the script under sh; its description is "sh".
    static XeLeap* leap(const std::string& script)
    {
        return XeLeap::create("", std::vector<std::string>{"/bin/sh", "-c", script});
    }
    // A message as a child writes it: length, ':' and the notation body.
    static std::string framed(const std::string& body)
    {
        return std::to_string(body.size()) + ":" + body;
    }
    // printf with the text as its format, safely quoted for sh.
    static std::string printfOf(const std::string& text)
    {
        std::string quoted;
        for (char c : text)
        {
            if (c == '\'')
            {
                quoted += "'\\''";
            }
            else if (c == '%')
            {
                quoted += "%%";
            }
            else if (c == '\n')
            {
                quoted += "\\n";
            }
            else
            {
                quoted += c;
            }
        }
        return "printf '" + quoted + "'";
    }
    bool logged(const std::string& text) const
    {
        const auto all = messages();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    bool allEnded() { return framesUntil([] { return XeLeap::instanceCount() == 0; }); }

    std::filesystem::path mDir;
};

TEST_F(LeapTest, LaunchFailuresThrowOrGiveNull)
{
    const struct
    {
        std::vector<std::string> plugin;
        std::string error;
    } cases[] = {
        {{}, "no plugin command"},
        {{"/nonexistent/dir/prog", "-x"}, "failed to run prog"},
    };
    for (const auto& c : cases)
    {
        try
        {
            XeLeap::create("", c.plugin);
            ADD_FAILURE() << "no exception for " << c.error;
        }
        catch (const XeLeap::Error& e)
        {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        EXPECT_EQ(XeLeap::create("", c.plugin, false), nullptr);
    }
    // A blank command line has no words, so no program.
    EXPECT_EQ(XeLeap::create("", std::string(" \t "), false), nullptr);
    EXPECT_THROW(XeLeap::create("", std::string("")), XeLeap::Error);
    EXPECT_EQ(XeLeap::instanceCount(), 0u);
}

TEST_F(LeapTest, DescriptionNamesTheScriptUnderAPythonInterpreter)
{
    const struct
    {
        std::string command;
        std::string desc;
    } cases[] = {
        {"python3 \"a dir/x.py\" -v", "x.py"},
        {"/usr/bin/Python.EXE C:\\\\dir\\\\y.py", "y.py"},
        {"python", "python"},
        {"/usr/bin/python3.11 z.py", "python3.11"},
        {"/opt/tool 'arg one'", "tool"},
    };
    for (const auto& c : cases)
    {
        XeProcess::Params params;
        const auto words = XeStringUtil::splitWords(c.command, " \t\r\n", "", "\"'", "\\");
        params.executable = words.front();
        for (std::size_t i = 1; i < words.size(); ++i)
        {
            params.args.add(words[i]);
        }
        EXPECT_EQ(XeLeap::describe(params), c.desc) << c.command;
    }
    XeProcess::Params given;
    given.executable = "python3";
    given.args.add("x.py");
    given.desc = "mine";
    EXPECT_EQ(XeLeap::describe(given), "mine");
}

TEST_F(LeapTest, CommandLineIsSplitIntoProgramAndArguments)
{
    const auto out = mDir / "args";
    // sh gets -c, the quoted script and two arguments for $0 and $1.
    XeLeap* child = XeLeap::create(
        "", "/bin/sh -c 'printf \"%s|%s\" \"$0\" \"$1\" > \"$2\"' \"a b\" c\\ d " + out.string());
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(allEnded());
    std::ifstream in(out);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "a b|c d");
}

TEST_F(LeapTest, TwoChildrenGetTheirOwnDonePumps)
{
    ASSERT_NE(leap("sleep 1"), nullptr);
    ASSERT_NE(leap("sleep 1"), nullptr);
    EXPECT_EQ(XeLeap::instanceCount(), 2u);
    {
        XeEventStream probe("XeLeap", true);
        EXPECT_EQ(probe.getName(), "XeLeap2");
    }
    EXPECT_TRUE(allEnded());
}

TEST_F(LeapTest, MessagesArePostedOnTheNamedPumpEvenANewOne)
{
    std::vector<XeSD> seen;
    XeEventPump& target = XeEventPumps::getInstance()->obtain("leaptest-target");
    XeTempBoundListener conn = target.listen("test", [&](const XeSD& event) {
        seen.push_back(event);
        return false;
    });
    // Two messages in one write, the second right behind the first.
    const std::string output = framed("{'pump':'leaptest-fresh','data':{'n':i1}}") +
                               framed("{'pump':'leaptest-target','data':{'n':i2,'s':'x y'}}");
    ASSERT_NE(leap(printfOf(output)), nullptr);
    ASSERT_TRUE(framesUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front().get("n").toInteger(), 2);
    EXPECT_EQ(seen.front().get("s").toString(), "x y");
    XeEventPump& fresh = XeEventPumps::getInstance()->obtain("leaptest-fresh");
    EXPECT_NE(dynamic_cast<XeEventStream*>(&fresh), nullptr);
    EXPECT_THROW(XeEventStream("leaptest-fresh"), XeEventPump::DupPumpName);
    EXPECT_TRUE(allEnded());
}

// The child's input, as the child saw it, split into messages.
std::vector<XeSD> readMessages(const std::string& bytes)
{
    std::vector<XeSD> out;
    std::size_t at = 0;
    while (at < bytes.size())
    {
        const std::size_t colon = bytes.find(':', at);
        EXPECT_NE(colon, std::string::npos);
        const std::size_t length = std::stoul(bytes.substr(at, colon - at));
        const std::string body = bytes.substr(colon + 1, length);
        EXPECT_EQ(body.size(), length);
        EXPECT_EQ(body.rfind("<? XeSD/Binary ?>\n", 0), 0u) << body;
        std::istringstream in(body);
        XeSD message;
        EXPECT_TRUE(XeSDSerialize::deserialize(message, in));
        out.push_back(message);
        at = colon + 1 + length;
    }
    return out;
}

TEST_F(LeapTest, ListenerExceptionIsAnsweredWithAnErrorReplyAndBothGoOn)
{
    std::vector<XeSD> seen;
    XeEventPump& thrower = XeEventPumps::getInstance()->obtain("leaptest-thrower");
    XeTempBoundListener conn = thrower.listen("test", [&](const XeSD& event) -> bool {
        seen.push_back(event);
        if (event.get("n").toInteger() == 1)
        {
            throw std::runtime_error("boom");
        }
        return false;
    });
    const auto out = mDir / "stdin";
    // The child reads two messages, the handshake and the reply (each length
    // byte by byte, so that nothing after it is taken), keeps them, reports
    // once more and ends.
    const std::string script =
        printfOf(framed("{'pump':'leaptest-thrower','data':{'n':i1,'reqid':i7}}")) +
        "; for m in 1 2; do n=; while c=$(dd bs=1 count=1 2>/dev/null); [ -n \"$c\" ] && [ \"$c\" != : ]; "
        "do n=\"$n$c\"; done; { printf '%s:' \"$n\"; head -c \"$n\"; } >> " + out.string() + "; done; " +
        printfOf(framed("{'pump':'leaptest-thrower','data':{'n':i2}}"));
    ASSERT_NE(leap(script), nullptr);
    ASSERT_TRUE(framesUntil([&] { return seen.size() == 2; }));
    ASSERT_TRUE(allEnded());
    const auto all = messages();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& m) {
        return m.find("handling request") != std::string::npos;
    }));
    std::ifstream in(out, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const auto replies = readMessages(bytes);
    ASSERT_EQ(replies.size(), 2u);
    // The handshake comes first: the command API's name and no features.
    const XeSD& handshake = replies[0];
    EXPECT_EQ(handshake.get("pump").toString().size(), 36u);
    const std::string command = handshake.get("data").get("command").toString();
    EXPECT_EQ(command.size(), 36u);
    EXPECT_NE(command, handshake.get("pump").toString());
    EXPECT_TRUE(handshake.get("data").get("features").isMap());
    EXPECT_EQ(handshake.get("data").get("features").size(), 0);
    // The child has ended, and its command API with it.
    EXPECT_FALSE(XeEventAPI::getInstance(command));
    EXPECT_EQ(replies[1].get("pump").toString(), handshake.get("pump").toString());
    EXPECT_EQ(replies[1].get("data").get("error").toString(), "std::runtime_error: boom");
    EXPECT_EQ(replies[1].get("data").get("reqid").toInteger(), 7);
}

TEST_F(LeapTest, ProtocolBreachesKillTheChild)
{
    const struct
    {
        std::string output;
        std::string text;
    } cases[] = {
        {"hello there\n", "hello there"},
        {"12x34:abc", "12x34:abc"},
        {"7:garbage", "unparseable XeSD data"},
        {framed("{'a':i1}"), "missing 'pump' or 'data'"},
        {framed("{'pump':i3,'data':i1}"), "missing 'pump' or 'data'"},
        {"99999999999:", "message length 99999999999 exceeds 67108864 bytes"},
        {"123456789012345678901234567890:", "message length over 20 digits exceeds 67108864 bytes"},
        {framed(std::string(200, '[') + std::string(200, ']')), "unparseable XeSD data"},
    };
    for (const auto& c : cases)
    {
        ASSERT_NE(leap(printfOf(c.output) + "; exec cat >/dev/null"), nullptr);
        const std::string warning = "sh: invalid protocol: " + c.text;
        EXPECT_TRUE(framesUntil([&] { return logged(warning); })) << warning;
        EXPECT_TRUE(allEnded()) << c.text;
    }
}

TEST_F(LeapTest, StderrIsLoggedLineByLine)
{
    // The child stays until the test has seen the pending byte, however slow
    // the machine, then ends when the test creates the go file.
    const std::string go = (mDir / "go").string();
    ASSERT_NE(leap("printf 'line one\\nx' >&2; while [ ! -e '" + go + "' ]; do sleep 0.01; done"), nullptr);
    ASSERT_TRUE(framesUntil([&] { return logged("sh (still running, 1 bytes pending)"); }));
    EXPECT_TRUE(logged("sh: line one"));
    EXPECT_FALSE(logged("sh: x"));
    std::ofstream(go) << "go";
    ASSERT_TRUE(allEnded());
    EXPECT_TRUE(logged("sh: x"));
}

TEST_F(LeapTest, UnreadOutputAtTheEndIsDiscardedWithAWarning)
{
    const std::string rest(70, 'z');
    ASSERT_NE(leap(printfOf(rest)), nullptr);
    ASSERT_TRUE(allEnded());
    EXPECT_TRUE(logged("Discarding final 70 bytes: " + rest.substr(0, 50) + "..."));
}
#ifdef XE_LEAPCHILD_PATH
// Round trips with a real child program built for the purpose.
XeLeap* leapchild(const std::vector<std::string>& args)
{
    std::vector<std::string> command{XE_LEAPCHILD_PATH};
    command.insert(command.end(), args.begin(), args.end());
    return XeLeap::create("", command);
}

TEST_F(LeapTest, ChildPingComesBackWithItsReqid)
{
    // The child reads the handshake, pings the command pump named there and
    // reports only when an answer carrying its own reqid arrives.
    ASSERT_NE(leapchild({"ping"}), nullptr);
    EXPECT_TRUE(framesUntil([&] { return logged("leapchild: pong 29"); }));
    EXPECT_TRUE(allEnded());
    EXPECT_FALSE(logged("leapchild: no reply"));
}

TEST_F(LeapTest, ChildPostToANewPumpNameCreatesAStream)
{
    ASSERT_NE(leapchild({"post", "leapchild-fresh", "{'n':i5}"}), nullptr);
    ASSERT_TRUE(allEnded());
    // Already registered by the host: a fresh registration under that name fails.
    EXPECT_THROW(XeEventPumps::getInstance()->make("leapchild-fresh"), XeEventPump::DupPumpName);
    EXPECT_NE(dynamic_cast<XeEventStream*>(&XeEventPumps::getInstance()->obtain("leapchild-fresh")), nullptr);
}

TEST_F(LeapTest, ChildPostIsDeliveredToTheNamedPump)
{
    std::vector<XeSD> seen;
    XeEventPump& target = XeEventPumps::getInstance()->obtain("leapchild-target");
    XeTempBoundListener conn = target.listen("test", [&](const XeSD& event) {
        seen.push_back(event);
        return false;
    });
    ASSERT_NE(leapchild({"post", "leapchild-target", "{'s':'a b','n':i7}"}), nullptr);
    ASSERT_TRUE(framesUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front().get("s").toString(), "a b");
    EXPECT_EQ(seen.front().get("n").toInteger(), 7);
    EXPECT_TRUE(allEnded());
}

TEST_F(LeapTest, ChildBreachesAndStderrAreLogged)
{
    const struct
    {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"line", "plain words"}, "leapchild: invalid protocol: plain words"},
        {{"badprefix"}, "leapchild: invalid protocol: x1:{}"},
        {{"badbody"}, "leapchild: invalid protocol: unparseable XeSD data"},
        {{"stderr", "to the log"}, "leapchild: to the log"},
    };
    for (const auto& c : cases)
    {
        ASSERT_NE(leapchild(c.args), nullptr);
        EXPECT_TRUE(framesUntil([&] { return logged(c.text); })) << c.text;
        EXPECT_TRUE(allEnded()) << c.text;
    }
}
#endif
} // namespace
