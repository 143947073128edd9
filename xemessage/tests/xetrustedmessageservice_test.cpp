#include "xetrustedmessageservice.h"

#include "xehost.h"
#include "xelogcapture.h"
#include "xemessageconfig.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const char* kConfig = R"(<?xml version="1.0" ?>
<xesd><map><key>messages</key><map>
  <key>MustBeTrusted</key><map><key>trusted-sender</key><boolean>true</boolean></map>
  <key>OpenToAll</key><map><key>trusted-sender</key><boolean>false</boolean></map>
</map></map></xesd>
)";

const std::string kTrustedSender = "10.0.0.5:13005";
const std::string kUntrustedSender = "10.0.0.6:13005";

struct RecordingResponse : public XeTrustedMessageService::Response
{
    void status(int code, const std::string& reason) override
    {
        mCode = code;
        mReason = reason;
    }
    int mCode = 0;
    std::string mReason;
};

// The core: circuits to two hosts (one trusted), one trusted template, and
// a record of what was handed over.
struct FakeCore : public XeTrustedMessageService::Core
{
    bool isTrustedSender(const XeHost& host) override
    {
        ++mCircuitLookUps;
        return host == XeHost(kTrustedSender);
    }
    bool isTrustedMessage(const std::string& name) override { return name == "TrustedTemplate"; }
    void receivedMessageFromTrustedSender() override { ++mTrustedNotes; }
    std::string getTemplateName(const XeSD::Binary& packet) override
    {
        return std::string(packet.begin(), packet.end());
    }
    void dispatch(const std::string& name, const XeSD& message, XeTrustedMessageService::Response&) override
    {
        mDispatched.push_back("xesd " + name);
        mMessage = message;
    }
    void dispatchTemplate(const std::string& name, const XeSD& message, XeTrustedMessageService::Response&,
                          bool trusted) override
    {
        mDispatched.push_back(std::string(trusted ? "trusted " : "untrusted ") + "template " + name);
        mMessage = message;
    }

    int mCircuitLookUps = 0;
    int mTrustedNotes = 0;
    std::vector<std::string> mDispatched;
    XeSD mMessage;
};

XeSD contextFor(const std::string& name, const std::string& sender)
{
    const size_t colon = sender.find(':');
    XeSD request = XeSD::newMap();
    XeSD wildcard = XeSD::newMap();
    wildcard.insert("message-name", XeSD(name));
    request.insert("wildcard", wildcard);
    request.insert("remote-host", XeSD(sender.substr(0, colon)));
    XeSD headers = XeSD::newMap();
    headers.insert("x-outervale-udp-listen-port", XeSD(sender.substr(colon + 1)));
    request.insert("headers", headers);
    XeSD context = XeSD::newMap();
    context.insert("request", request);
    return context;
}

class TrustedMessageTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        ASSERT_TRUE(mDir.create("trustedmessage"));
        writeTestFile(mDir.path("message.xml"), kConfig);
        XeMessageConfig::initClass("viewer", mDir.dir());
    }

    TempTestDir mDir;
    FakeCore mCore;
    XeTrustedMessageService mService{mCore};
};
} // namespace

TEST_F(TrustedMessageTest, SenderIsCheckedAsTheMessageRequires)
{
    struct Case
    {
        const char* name;
        std::string sender;
        bool dispatched;
        int look_ups;
    };
    const Case cases[] = {
        {"MustBeTrusted", kTrustedSender, true, 1},      {"MustBeTrusted", kUntrustedSender, false, 1},
        {"MustBeTrusted", "10.0.0.9:13005", false, 1},   {"OpenToAll", "10.0.0.9:13005", true, 0},
        {"TrustedTemplate", kUntrustedSender, false, 1}, {"TrustedTemplate", kTrustedSender, true, 1},
        {"UnknownName", "10.0.0.9:13005", true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.name << " from " << c.sender);
        mCore = FakeCore();
        mRecorder->mRecords.clear();
        RecordingResponse response;
        XeSD body = XeSD::newMap();
        body.insert("AgentData", XeSD::newArray());
        mService.post(response, contextFor(c.name, c.sender), body);
        EXPECT_EQ(mCore.mCircuitLookUps, c.look_ups);
        if (c.dispatched)
        {
            EXPECT_EQ(mCore.mDispatched, std::vector<std::string>{std::string("xesd ") + c.name});
            EXPECT_EQ(mCore.mMessage.get("sender").toString(), c.sender);
            EXPECT_TRUE(mCore.mMessage.get("body").hasKey("AgentData"));
            EXPECT_EQ(mCore.mTrustedNotes, 1);
            EXPECT_EQ(response.mCode, 0);
        }
        else
        {
            EXPECT_TRUE(mCore.mDispatched.empty());
            EXPECT_EQ(response.mCode, 403);
            EXPECT_EQ(response.mReason, "Unknown or untrusted sender");
            EXPECT_EQ(count(XeError::LEVEL_WARN, std::string("trusted message POST to /trusted-message/") +
                                                     c.name + " from unknown or untrusted sender " +
                                                     c.sender),
                      1u);
        }
    }
}

TEST_F(TrustedMessageTest, TemplateDataTakesTheTemplatePathOnlyForItsOwnMessage)
{
    struct Case
    {
        const char* name;
        std::string packet_template;
        std::vector<std::string> dispatched;
        int code;
    };
    const Case cases[] = {
        {"MustBeTrusted", "MustBeTrusted", {"trusted template MustBeTrusted"}, 0},
        {"OpenToAll", "OpenToAll", {"untrusted template OpenToAll"}, 0},
        {"OpenToAll", "MustBeTrusted", {}, 403},
        {"OpenToAll", "", {"untrusted template OpenToAll"}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.name << " carrying " << c.packet_template);
        mCore = FakeCore();
        RecordingResponse response;
        XeSD body = XeSD::newMap();
        body.insert("binary-template-data",
                    XeSD(XeSD::Binary(c.packet_template.begin(), c.packet_template.end())));
        body.insert("Other", XeSD("kept"));
        mService.post(response, contextFor(c.name, kTrustedSender), body);
        EXPECT_EQ(mCore.mDispatched, c.dispatched);
        EXPECT_EQ(response.mCode, c.code);
    }
}
