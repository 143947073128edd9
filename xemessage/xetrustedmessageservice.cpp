#include "xetrustedmessageservice.h"

#include "xeerror.h"
#include "xehost.h"
#include "xemessageconfig.h"
#include "xesdserialize.h"

namespace
{
constexpr int HTTP_FORBIDDEN = 403;
} // namespace

bool XeTrustedMessageService::senderMustBeChecked(const std::string& name)
{
    switch (XeMessageConfig::getSenderTrustedness(name))
    {
    case XeMessageConfig::TRUSTED:
        return true;
    case XeMessageConfig::UNTRUSTED:
        return false;
    default:
        return mCore.isTrustedMessage(name);
    }
}

void XeTrustedMessageService::post(Response& response, const XeSD& context, const XeSD& input)
{
    const XeSD request = context.get("request");
    const std::string name = request.get("wildcard").get("message-name").toString();
    const std::string remote_host = request.get("remote-host").toString();
    const std::string port = request.get("headers").get("x-outervale-udp-listen-port").toString();
    const std::string sender = remote_host + ":" + port;

    XeSD message = XeSD::newMap();
    message.insert("sender", XeSD(sender));
    message.insert("body", input);

    const bool checked = senderMustBeChecked(name);
    if (checked && !mCore.isTrustedSender(XeHost(sender)))
    {
        XE_WARNS("Messaging") << "trusted message POST to /trusted-message/" << name
                              << " from unknown or untrusted sender " << sender;
        response.status(HTTP_FORBIDDEN, "Unknown or untrusted sender");
        return;
    }

    mCore.receivedMessageFromTrustedSender();
    if (input.hasKey("binary-template-data"))
    {
        // The sender was judged for the name in the path, so the packet
        // must carry that message and no other.
        const XeSD data = input.get("binary-template-data");
        const XeSD::Binary& packet = data.toBinary();
        if (!packet.empty() && mCore.getTemplateName(packet) != name)
        {
            XE_WARNS("Messaging") << "trusted message POST to /trusted-message/" << name << " from " << sender
                                  << " carries another message; refused";
            response.status(HTTP_FORBIDDEN, "Message does not match its path");
            return;
        }
        XE_INFOS() << "Dispatching template: " << input;
        mCore.dispatchTemplate(name, message, response, checked);
    }
    else
    {
        XE_INFOS() << "Dispatching without template: " << input;
        mCore.dispatch(name, message, response);
    }
}
