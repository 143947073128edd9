#include "xeleaplistener.h"

#include "xeevents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Plays the child: the connect function forwards events wrapped as the
// child would see them; replies land on a pump of our own.
class LeapListenerTest : public testing::Test
{
protected:
    LeapListenerTest()
        : mReplies("LeapListenerTestReplies"),
          mRepliesConn(mReplies.listen("collect",
                                       [this](const XeSD& event)
                                       {
                                           mLastReply = event;
                                           return false;
                                       })),
          mListener(std::make_unique<XeLeapListener>(
              [this](XeEventPump& pump, const std::string& listener)
              {
                  return pump.listen(listener,
                                     [this, name = pump.getName()](const XeSD& event)
                                     {
                                         XeSD wrapped;
                                         wrapped["pump"] = name;
                                         wrapped["data"] = event;
                                         mChild.push_back(wrapped);
                                         return false;
                                     });
              }))
    {
    }

    XeSD request(const std::string& op, XeSD args = XeSD::newMap())
    {
        args["op"] = op;
        args["reply"] = mReplies.getName();
        args["reqid"] = ++mReqId;
        mLastReply = XeSD();
        mListener->post(args);
        return mLastReply;
    }

    XeSD listenArgs(const std::string& source, const std::string& listener)
    {
        XeSD args;
        args["source"] = source;
        args["listener"] = listener;
        return args;
    }

    static XeSD event(int value)
    {
        XeSD e;
        e["v"] = value;
        return e;
    }

    XeEventStream mReplies;
    XeTempBoundListener mRepliesConn;
    XeSD mLastReply;
    std::vector<XeSD> mChild;
    int mReqId = 0;
    std::unique_ptr<XeLeapListener> mListener;
};
} // namespace

TEST_F(LeapListenerTest, ListenOnceThenStopAndListenAgain)
{
    XeEventPump& source = XeEventPumps::getInstance()->obtain("LeapSource");
    EXPECT_TRUE(request("listen", listenArgs("LeapSource", "l1")).at("status").toBoolean());
    XeSD second = request("listen", listenArgs("LeapSource", "l1"));
    EXPECT_TRUE(second.hasKey("status"));
    EXPECT_FALSE(second.at("status").toBoolean());
    EXPECT_EQ(mReqId, second.at("reqid").toInteger());

    source.post(event(1));
    ASSERT_EQ(1u, mChild.size());
    EXPECT_EQ("LeapSource", mChild[0].at("pump").toString());
    EXPECT_EQ(1, mChild[0].at("data").at("v").toInteger());

    EXPECT_FALSE(request("stoplistening", listenArgs("LeapSource", "other")).at("status").toBoolean());
    EXPECT_TRUE(request("stoplistening", listenArgs("LeapSource", "l1")).at("status").toBoolean());
    source.post(event(2));
    EXPECT_EQ(1u, mChild.size());
    EXPECT_TRUE(request("listen", listenArgs("LeapSource", "l1")).at("status").toBoolean());
    source.post(event(3));
    EXPECT_EQ(2u, mChild.size());
}

TEST_F(LeapListenerTest, ListenWithDestWiresUnwrappedEvents)
{
    XeEventPump& source = XeEventPumps::getInstance()->obtain("LeapWireSource");
    std::vector<XeSD> atDest;
    XeEventPump& dest = XeEventPumps::getInstance()->obtain("LeapWireDest");
    XeTempBoundListener conn = dest.listen("d",
                                           [&atDest](const XeSD& e)
                                           {
                                               atDest.push_back(e);
                                               return false;
                                           });
    XeSD args = listenArgs("LeapWireSource", "wire");
    args["dest"] = "LeapWireDest";
    EXPECT_TRUE(request("listen", args).at("status").toBoolean());
    source.post(event(5));
    ASSERT_EQ(1u, atDest.size());
    EXPECT_EQ(5, atDest[0].at("v").toInteger());
    EXPECT_TRUE(mChild.empty());
}

TEST_F(LeapListenerTest, ListenerNameTakenBySomeoneElseIsRefused)
{
    XeEventPump& source = XeEventPumps::getInstance()->obtain("LeapBusy");
    XeTempBoundListener other = source.listen("taken", [](const XeSD&) { return false; });
    EXPECT_FALSE(request("listen", listenArgs("LeapBusy", "taken")).at("status").toBoolean());
    EXPECT_FALSE(request("stoplistening", listenArgs("LeapBusy", "taken")).at("status").toBoolean());
    EXPECT_TRUE(other.connected());
}

TEST_F(LeapListenerTest, NewPumpSuffixesTakenNameAndRejectsBadType)
{
    XeEventStream taken("LeapNew");
    XeSD args;
    args["name"] = "LeapNew";
    XeSD reply = request("newpump", args);
    std::string actual = reply.at("name").toString();
    ASSERT_NE("LeapNew", actual);
    EXPECT_EQ(0u, actual.rfind("LeapNew", 0));
    XeEventPumps::getInstance()->post(actual, event(9));
    ASSERT_EQ(1u, mChild.size());
    EXPECT_EQ(actual, mChild[0].at("pump").toString());

    args["name"] = "LeapOther";
    args["type"] = "NoSuchPump";
    reply = request("newpump", args);
    EXPECT_EQ("BadType: NoSuchPump", reply.at("error").toString());
    EXPECT_FALSE(reply.hasKey("name"));
}

TEST_F(LeapListenerTest, IntrospectionAndFeatures)
{
    XeSD apis = request("getAPIs");
    EXPECT_EQ("Operations relating to the XeSD Event API Plugin (LEAP) protocol",
              apis.at(mListener->getName()).at("desc").toString());

    XeSD args;
    args["api"] = mListener->getName();
    XeSD api = request("getAPI", args);
    EXPECT_EQ(mListener->getName(), api.at("name").toString());
    EXPECT_EQ("op", api.at("key").toString());
    EXPECT_EQ(8, api.at("ops").size());

    args["api"] = "NoSuchApi";
    XeSD none = request("getAPI", args);
    EXPECT_FALSE(none.hasKey("name"));
    EXPECT_FALSE(none.hasKey("error"));

    XeSD ping = request("ping");
    EXPECT_EQ(mReqId, ping.at("reqid").toInteger());

    XeSD features = request("getFeatures");
    EXPECT_TRUE(features.hasKey("reqid"));
    EXPECT_EQ(1, features.size());
    XeSD featureArgs;
    featureArgs["feature"] = "anything";
    EXPECT_FALSE(request("getFeature", featureArgs).hasKey("feature"));
    EXPECT_TRUE(XeLeapListener::getFeatures().isMap());
    EXPECT_EQ(0, XeLeapListener::getFeatures().size());
}

TEST_F(LeapListenerTest, MissingRequiredKeyGetsDispatcherError)
{
    XeSD reply = request("listen", XeSD::newMap());
    EXPECT_TRUE(reply.at("error").isString());
    EXPECT_NE(std::string::npos, reply.at("error").toString().find("source"));
}

TEST_F(LeapListenerTest, DestroyingDisconnectsOnlyOwnConnections)
{
    XeEventPump& source = XeEventPumps::getInstance()->obtain("LeapEnd");
    XeTempBoundListener other = source.listen("other", [](const XeSD&) { return false; });
    EXPECT_TRUE(request("listen", listenArgs("LeapEnd", "mine")).at("status").toBoolean());
    std::string name = mListener->getName();
    mListener.reset();
    source.post(event(1));
    EXPECT_TRUE(mChild.empty());
    EXPECT_TRUE(other.connected());
    EXPECT_FALSE(XeEventAPI::getInstance(name));
}
