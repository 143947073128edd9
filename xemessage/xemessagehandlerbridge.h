#pragma once

// The service node at "/message/<message-name>": hands a message that
// arrived in structured form to the handler registered for its name, with
// the structured reader current so that the handler's field reads see it.

#include "xehttpnode.h"

class XeMessageHandlerBridge : public XeHTTPNode
{
public:
    bool validate(const std::string&, XeSD&) const override { return true; }
    void post(ResponsePtr response, const XeSD& context, const XeSD& input) const override;
};
