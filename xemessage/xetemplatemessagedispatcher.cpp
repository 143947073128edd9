#include "xetemplatemessagedispatcher.h"

#include "xesd.h"
#include "xetemplatemessagereader.h"

void XeTemplateMessageDispatcher::dispatch(const std::string&, const XeSD& message)
{
    const XeSD::Binary& data = message.at("body").at("binary-template-data").toBinary();
    if (data.empty())
    {
        return;
    }
    const XeTemplateMessageReader::CoreLink& link = mTemplateMessageReader.getCoreLink();
    const XeHost sender = link.getSender ? link.getSender() : XeHost();
    // Carried by the trusted message service, so the sender is trusted.
    if (mTemplateMessageReader.validateMessage(data.data(), static_cast<std::int32_t>(data.size()),
                                               sender, true))
    {
        mTemplateMessageReader.readMessage(data.data(), sender);
    }
    else if (link.clearReceiveState)
    {
        link.clearReceiveState();
    }
}
