#include "xeeventapi.h"

#include "xelogcapture.h"
#include "xesdnotationparser.h"
#include "xesdserialize.h"
#include "xesdutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Outside any namespace, so that messages name it plainly.
class ApiTester : public XeEventAPI
{
public:
    explicit ApiTester(const std::string& name) : XeEventAPI(name, "operations for tests")
    {
        addMethod("str", "answers a string", &ApiTester::str);
        addMethod("map", "answers a map", &ApiTester::map);
        addMethod("none", "answers nothing", &ApiTester::none);
        addMethod("echo", "answers its request", &ApiTester::echo);
        addMethod("fail", "raises", &ApiTester::fail);
        addMethod("state", "answers the transient state", &ApiTester::state);
        addMethod("respond", "builds a reply with warnings", &ApiTester::respond);
    }

    XeSD str(const XeSD&) { return XeSD("hello"); }
    XeSD map(const XeSD&)
    {
        XeSD result;
        result["k"] = XeSD(1);
        return result;
    }
    void none(const XeSD&) {}
    XeSD echo(const XeSD& request) { return request; }
    XeSD fail(const XeSD&) { throw std::runtime_error("boom"); }
    std::string state(const XeSD&) { return getState(); }
    void respond(const XeSD& request)
    {
        Response response(XeSD(), request);
        response["value"] = XeSD(3);
        response.warn("first");
        response.warn("second");
        if (request.hasKey("fail"))
        {
            response.error("went wrong");
        }
    }
};

namespace
{

XeSD parse(const std::string& notation)
{
    XeSD value;
    std::istringstream in(notation);
    XeSDNotationParser parser;
    EXPECT_GT(parser.parse(in, value, static_cast<std::int64_t>(notation.size())), 0) << notation;
    return value;
}

std::string notation(const XeSD& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

class EventApiTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        mReplyConnection = mReplies.listen("collect", [this](const XeSD& reply) {
            mReceived.push_back(reply);
            return false;
        });
    }

    // Posts the request (in notation) to the API and expects false back.
    void post(const std::string& request)
    {
        EXPECT_FALSE(mApi.post(parse(request))) << request;
    }

    // The one reply received, in notation.
    std::string reply()
    {
        EXPECT_EQ(mReceived.size(), 1u);
        return mReceived.empty() ? std::string() : notation(mReceived.front());
    }

    ApiTester mApi{"apitester"};
    XeEventStream mReplies{"apireplies"};
    XeTempBoundListener mReplyConnection;
    std::vector<XeSD> mReceived;
};

TEST_F(EventApiTest, SingleCallsReplyWithDataOrTheirMap)
{
    struct Case
    {
        const char* request;
        const char* reply; // empty: no reply at all
    };
    const Case cases[] = {
        {"{'op':'str','reply':'apireplies','reqid':i7}", "{'data':'hello','reqid':i7}"},
        {"{'op':'map','reply':'apireplies','reqid':i7}", "{'k':i1,'reqid':i7}"},
        {"{'op':'none','reply':'apireplies','reqid':i7}", ""},
        {"{'op':'nosuch','reply':'apireplies','reqid':i7}",
         "{'error':'ApiTester(apitester): bad op value \"nosuch\"','reqid':i7}"},
        {"{'reply':'apireplies'}", "{'error':'ApiTester(apitester): no op','reqid':!}"},
        // A result is answered only when the request names a reply pump.
        {"{'op':'str'}", ""},
    };
    for (const Case& c : cases)
    {
        mReceived.clear();
        post(c.request);
        if (*c.reply)
        {
            EXPECT_EQ(reply(), c.reply) << c.request;
        }
        else
        {
            EXPECT_TRUE(mReceived.empty()) << c.request;
        }
    }
}

TEST_F(EventApiTest, DispatchErrorsWithoutReplyLeaveThePost)
{
    EXPECT_THROW(mApi.post(parse("{'op':'nosuch'}")), XeEventDispatcher::DispatchMissing);
    EXPECT_THROW(mApi.post(parse("{'x':i1}")), XeEventDispatcher::DispatchError);
    // Whatever else the operation raises passes out as it is.
    EXPECT_THROW(mApi.post(parse("{'op':'fail','reply':'apireplies'}")), std::runtime_error);
    EXPECT_TRUE(mReceived.empty());
}

TEST_F(EventApiTest, ArrayBatchTakesArgumentsByPositionOrInline)
{
    post("{'op':['echo',['echo',{'x':i1}],'state'],'args':[{'y':i2}],'reply':'apireplies','reqid':i5}");
    EXPECT_EQ(reply(), "{'data':[{'y':i2},{'x':i1},'[op[2]=state]'],'reqid':i5}");
}

TEST_F(EventApiTest, ArrayBatchStopsAtTheFirstFailure)
{
    struct Case
    {
        const char* request;
        const char* reply;
    };
    const Case cases[] = {
        {"{'op':['str',i17,'str'],'reply':'apireplies'}",
         "{'data':['hello'],'error':'ApiTester(apitester): op[1] i17 unsupported','reqid':!}"},
        {"{'op':['str',['str'],'str'],'reply':'apireplies'}",
         "{'data':['hello'],'error':'ApiTester(apitester): op[1] [\\'str\\'] unsupported','reqid':!}"},
        {"{'op':['str','fail','str'],'reply':'apireplies'}",
         "{'data':['hello'],'error':'std::runtime_error: boom','reqid':!}"},
        {"{'op':[i1],'reply':'apireplies'}",
         "{'error':'ApiTester(apitester): op[0] i1 unsupported','reqid':!}"},
    };
    for (const Case& c : cases)
    {
        mReceived.clear();
        post(c.request);
        EXPECT_EQ(reply(), c.reply) << c.request;
    }

    // Without a reply pump the collected error leaves the post.
    try
    {
        mApi.post(parse("{'op':['str',i17]}"));
        FAIL() << "no DispatchError";
    }
    catch (const XeEventDispatcher::DispatchError& e)
    {
        EXPECT_EQ(std::string(e.what()), "ApiTester(apitester): op[1] i17 unsupported");
    }
}

TEST_F(EventApiTest, MapBatchRunsEveryOperation)
{
    post("{'op':{'str':{},'fail':{},'none':{},'state':{}},'reply':'apireplies','reqid':i2}");
    EXPECT_EQ(reply(),
              "{'error':'std::runtime_error: boom','none':!,'reqid':i2,'state':'[op[state]]','str':'hello'}");

    mReceived.clear();
    try
    {
        mApi.post(parse("{'op':{'fail':{},'nosuch':{},'str':{}}}"));
        FAIL() << "no DispatchError";
    }
    catch (const XeEventDispatcher::DispatchError& e)
    {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("std::runtime_error: boom\n", 0), 0u) << what;
        EXPECT_NE(what.find("ApiTester(apitester)[op[nosuch]]: \"nosuch\" not found"), std::string::npos)
            << what;
    }
    EXPECT_TRUE(mReceived.empty());
}

TEST_F(EventApiTest, ResponseSendsWhatWasBuiltWhenItGoes)
{
    post("{'op':'respond','reply':'apireplies','reqid':i4}");
    EXPECT_EQ(reply(), "{'reqid':i4,'value':i3,'warnings':['first','second']}");

    mReceived.clear();
    post("{'op':'respond','fail':i1,'reply':'apireplies'}");
    EXPECT_EQ(reply(), "{'error':'went wrong','reqid':!,'value':i3,'warnings':['first','second']}");

    // No reply pump: logged, nothing sent.
    mReceived.clear();
    mCapture->mRecords.clear();
    post("{'op':'respond'}");
    EXPECT_TRUE(mReceived.empty());
    EXPECT_EQ(messages(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(EventApiTest, ApisAreTrackedByName)
{
    EXPECT_EQ(XeEventAPI::getInstance("apitester").get(), &mApi);
    EXPECT_EQ(mApi.getName(), "apitester");
    EXPECT_EQ(mApi.getDesc(), "operations for tests");
    EXPECT_EQ(mApi.getDispatchKey(), "op");
    {
        ApiTester second("apitester2");
        EXPECT_EQ(XeEventAPI::getInstance("apitester2").get(), &second);
    }
    EXPECT_EQ(XeEventAPI::getInstance("apitester2"), nullptr);
    EXPECT_THROW(ApiTester("apitester"), XeEventPump::DupPumpName);
    EXPECT_EQ(XeEventAPI::getInstance("apitester").get(), &mApi);

    // The API's own listener leaves room for others on its pump.
    int others = 0;
    XeTempBoundListener other = mApi.listen("other", [&](const XeSD&) { return ++others > 0; });
    EXPECT_TRUE(mApi.post(parse("{'op':'str'}")));
    EXPECT_EQ(others, 1);
}

} // namespace
