#include "xetemplatemessagedispatcher.h"

#include "messagetestfixture.h"
#include "xesd.h"

#include <gtest/gtest.h>

namespace
{
int sCalls = 0;

void countingHandler(XeMessageSystem*, void**)
{
    ++sCalls;
}
} // namespace

TEST_F(MessageTest, DispatchReadsTemplatePacketsCarriedInAnXeSDBody)
{
    int clears = 0;
    XeTemplateMessageReader::CoreLink link;
    link.getSender = [] { return XeHost(ip_string_to_u32("10.0.0.9"), 9000); };
    link.clearReceiveState = [&clears] { ++clears; };
    mReader.setCoreLink(link);
    XeMessageTemplate* high = mParsed.find("High4");
    high->setHandlerFunc(&countingHandler, nullptr);
    // Carried by the trusted service: a message banned from trusted senders
    // is refused, one banned only from untrusted senders is read.
    high->mBanFromUntrusted = true;
    XeTemplateMessageDispatcher dispatcher(mReader);

    XeSD message;
    message["body"]["binary-template-data"] = XeSD::Binary{0, 0, 0, 0, 0, 0, 0x04, 0x2A};
    sCalls = 0;
    dispatcher.dispatch("High4", message);
    EXPECT_EQ(sCalls, 1);
    EXPECT_EQ(clears, 0);

    high->mBanFromTrusted = true;
    dispatcher.dispatch("High4", message);
    EXPECT_EQ(sCalls, 1);
    EXPECT_EQ(clears, 1);

    dispatcher.dispatch("High4", XeSD());
    EXPECT_EQ(sCalls, 1);
    EXPECT_EQ(clears, 1);
}
