#include "xemessagehandlerbridge.h"

#include "xeerror.h"
#include "xemessagestringtable.h"
#include "xemessagesystem.h"
#include "xesdmessagereader.h"

#include <mutex>

void XeMessageHandlerBridge::post(ResponsePtr response, const XeSD& context, const XeSD& input) const
{
    XeMessageSystem* system = gMessageSystem;
    if (system == nullptr)
    {
        response->notFound();
        return;
    }
    const std::string name = context.get("request").get("wildcard").get("message-name").toString();
    const char* interned = xe_intern_message_name(name.c_str());
    const std::string sender = input.get("sender").toString();
    XE_DEBUGS("Messaging") << "Setting mLastSender " << sender;
    system->setLastSender(XeHost(sender));
    ++system->mReceivedPacketCount;
    system->getSDReader().setMessage(interned, input.get("body"));

    std::lock_guard<boost::fibers::mutex> lock(system->getReaderMutex());
    system->setCurrentReader(&system->getSDReader());
    if (system->callHandler(interned, false, system))
    {
        response->result(XeSD());
    }
    else
    {
        response->notFound();
    }
    system->setCurrentReader(nullptr);
}
