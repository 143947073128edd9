#include "commoncontrol.h"

#include "viewercontrolstub.h"
#include "xeevents.h"

#include <gtest/gtest.h>

TEST(CommonControl, WithoutListenerThrowsNoListener)
{
    try
    {
        Xe::CommonControl::getValue("Global", "ThreadPoolSizes");
        FAIL() << "expected NoListener";
    }
    catch (const Xe::CommonControl::NoListener& error)
    {
        EXPECT_STREQ("No XeViewerControl listener instantiated", error.what());
    }
}

TEST(CommonControl, AnswersValueOrParamError)
{
    ViewerControlStub stub;
    XeSD sizes;
    sizes["General"] = 5;
    stub.setControl("Global", "ThreadPoolSizes", sizes);

    EXPECT_EQ(5, Xe::CommonControl::getValue("Global", "ThreadPoolSizes").at("General").toInteger());

    XeSD request;
    request["op"] = "get";
    request["group"] = "Global";
    request["key"] = "ThreadPoolSizes";
    request["reqid"] = 7;
    XeSD answer = Xe::CommonControl::access(request);
    EXPECT_EQ("ThreadPoolSizes", answer.at("name").toString());
    EXPECT_FALSE(answer.hasKey("reqid"));
    EXPECT_FALSE(answer.hasKey("error"));

    try
    {
        Xe::CommonControl::getValue("Global", "NoSuchKey");
        FAIL() << "expected ParamError";
    }
    catch (const Xe::CommonControl::ParamError& error)
    {
        EXPECT_STREQ("Unknown control NoSuchKey", error.what());
    }
}

TEST(CommonControl, ChildTakingReplyNameDoesNotBreakLaterCalls)
{
    ViewerControlStub stub;
    stub.setControl("Global", "Answer", XeSD(42));
    // A pump called "reply" (as a LEAP child could make) must not collide
    // with the temporary reply pump.
    XeEventStream taken("reply");
    EXPECT_EQ(42, Xe::CommonControl::getValue("Global", "Answer").toInteger());
    EXPECT_EQ(42, Xe::CommonControl::getValue("Global", "Answer").toInteger());
}
