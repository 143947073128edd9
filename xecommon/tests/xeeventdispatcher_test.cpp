#include "xeeventdispatcher.h"

#include "xelogcapture.h"
#include "xesdutil.h"

#include <boost/fiber/all.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Outside any namespace, so that messages name it plainly.
class DispatchTester : public XeEventDispatcher
{
public:
    DispatchTester() : XeEventDispatcher("tdesc", "op")
    {
        addMethod("ping", "answers pong", &DispatchTester::ping);
        addMethod("nothing", "returns nothing", &DispatchTester::nothing);
        addMethod("state", "reports the transient state", &DispatchTester::state);
        XeSD needsReply;
        needsReply["reply"] = XeSD();
        addMethod("needsreply", "wants a reply pump", &DispatchTester::ping, needsReply);
        addEntry("run", "runs mHook", [this](const XeSD& request) { return mHook(request); });
    }

    XeSD ping(const XeSD&) const
    {
        ++mCalls;
        return XeSD("pong");
    }
    void nothing(const XeSD&) { ++mCalls; }
    std::string state(const XeSD&) const { return getState(); }

    std::function<XeSD(const XeSD&)> mHook;
    mutable int mCalls = 0;
};

namespace
{

XeSD op(const std::string& name)
{
    XeSD request;
    request["op"] = XeSD(name);
    return request;
}

class DispatcherTest : public LogCaptureTest
{
protected:
    // Runs the call and gives what it raised: its class by the flag, and
    // its text.
    template <typename CALL>
    std::pair<bool, std::string> failure(CALL call)
    {
        try
        {
            call();
        }
        catch (const XeEventDispatcher::DispatchMissing& e)
        {
            return {true, e.what()};
        }
        catch (const XeEventDispatcher::DispatchError& e)
        {
            return {false, e.what()};
        }
        ADD_FAILURE() << "nothing raised";
        return {};
    }

    DispatchTester mDispatcher;
};

TEST_F(DispatcherTest, FailureMessagesAreExactAndLogged)
{
    struct Case
    {
        const char* label;
        std::function<void(DispatchTester&)> call;
        bool missing;
        std::string message;
    };
    const Case cases[] = {
        {"no key value", [](DispatchTester& d) { d(XeSD::newMap()); }, false, "DispatchTester(tdesc): no op"},
        {"no name", [](DispatchTester& d) { d("", XeSD()); }, false,
         "DispatchTester(tdesc): attempting to call with no name"},
        {"bad key value", [](DispatchTester& d) { d(op("bogus")); }, true,
         "DispatchTester(tdesc): bad op value \"bogus\""},
        {"missing name", [](DispatchTester& d) { d("a\"b\\c", XeSD()); }, true,
         "DispatchTester(tdesc): \"a\\\"b\\\\c\" not found"},
        {"prototype", [](DispatchTester& d) { d(op("needsreply")); }, false,
         "DispatchTester(tdesc)[op=needsreply]: : bad request: Map missing keys: reply"},
    };
    for (const Case& c : cases)
    {
        mCapture->mRecords.clear();
        const auto [missing, message] = failure([&] { c.call(mDispatcher); });
        EXPECT_EQ(missing, c.missing) << c.label;
        EXPECT_EQ(message, c.message) << c.label;
        ASSERT_EQ(mCapture->mRecords.size(), 1u) << c.label;
        EXPECT_EQ(mCapture->mRecords[0].first, XeError::LEVEL_WARN);
        // The log escapes backslashes of its own accord.
        if (c.message.find('\\') == std::string::npos)
        {
            EXPECT_EQ(messages()[0], c.message) << c.label;
        }
    }
    // The refused request never reached the operation.
    EXPECT_EQ(mDispatcher.mCalls, 0);
    EXPECT_EQ(mDispatcher.getState(), "");
}

TEST_F(DispatcherTest, RunsOperationsByKeyOrByName)
{
    EXPECT_TRUE(xesd_equals(mDispatcher(op("ping")), XeSD("pong")));
    EXPECT_TRUE(xesd_equals(mDispatcher("ping", XeSD()), XeSD("pong")));
    EXPECT_TRUE(mDispatcher(op("nothing")).isUndefined());
    XeSD withReply = op("needsreply");
    withReply["reply"] = XeSD("somewhere");
    EXPECT_TRUE(xesd_equals(mDispatcher(withReply), XeSD("pong")));
    EXPECT_EQ(mDispatcher.mCalls, 4);

    EXPECT_TRUE(mDispatcher.tryCall(op("ping")));
    EXPECT_FALSE(mDispatcher.tryCall(op("bogus")));
    // Only a missing operation is turned into false.
    EXPECT_THROW(mDispatcher.tryCall(XeSD()), XeEventDispatcher::DispatchError);
}

TEST_F(DispatcherTest, FirstRegistrationStaysAndMetadataDescribesIt)
{
    mDispatcher.addEntry("ping", "impostor", [](const XeSD&) { return XeSD("impostor"); });
    EXPECT_TRUE(xesd_equals(mDispatcher("ping", XeSD()), XeSD("pong")));

    EXPECT_TRUE(mDispatcher.getMetadata("bogus").isUndefined());
    const XeSD meta = mDispatcher.getMetadata("needsreply");
    EXPECT_EQ(meta.at("name").toString(), "needsreply");
    EXPECT_EQ(meta.at("desc").toString(), "wants a reply pump");
    ASSERT_TRUE(meta.hasKey("required"));
    EXPECT_TRUE(meta.at("required").hasKey("reply"));

    std::vector<std::string> names;
    for (const auto& [name, entry] : mDispatcher)
    {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"needsreply", "nothing", "ping", "run", "state"}));
}

TEST_F(DispatcherTest, NestedFailureShowsTheOuterState)
{
    std::string inside;
    mDispatcher.mHook = [&](const XeSD&) {
        inside = mDispatcher.getState();
        return mDispatcher("inner", XeSD());
    };
    const auto [missing, message] = failure([&] { mDispatcher(op("run")); });
    EXPECT_TRUE(missing);
    EXPECT_EQ(message, "DispatchTester(tdesc)[op=run]: \"inner\" not found");
    EXPECT_EQ(inside, "[op=run]");
    EXPECT_EQ(mDispatcher.getState(), "");

    // By name the state shows the name alone.
    EXPECT_EQ(mDispatcher("state", XeSD()).toString(), "[state]");
}

TEST_F(DispatcherTest, EachFiberSeesItsOwnState)
{
    // While "run" is active on the main fiber, another fiber running "state"
    // reports its own operation.
    std::string other;
    mDispatcher.mHook = [&](const XeSD&) {
        boost::fibers::fiber([&] { other = mDispatcher(op("state")).toString(); }).join();
        return XeSD(mDispatcher.getState());
    };
    EXPECT_EQ(mDispatcher(op("run")).toString(), "[op=run]");
    EXPECT_EQ(other, "[op=state]");
    EXPECT_EQ(mDispatcher.getState(), "");
}

TEST(DispatchHelpers, MakeAlwaysReturnGivesUndefinedForNothing)
{
    int calls = 0;
    auto wrapped = Xe::make_always_return([&](const XeSD&) { ++calls; });
    EXPECT_TRUE(wrapped(XeSD()).isUndefined());
    auto valued = Xe::make_always_return([](const XeSD& in) { return in.toInteger() + 1; });
    EXPECT_EQ(valued(XeSD(1)).toInteger(), 2);
    EXPECT_EQ(calls, 1);
}

} // namespace
