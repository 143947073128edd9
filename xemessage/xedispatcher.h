#pragma once

// Routes generic messages ("GenericMessage", "LargeGenericMessage",
// "EstateOwnerMessage"), which carry a method name, an invoice id and a list
// of string parameters, to the handler registered for the method.

#include "xeuuid.h"

#include <map>
#include <string>
#include <vector>

class XeDispatcher;
class XeMessageReader;

class XeDispatchHandler
{
public:
    using sparam_t = std::vector<std::string>;
    virtual ~XeDispatchHandler() = default;
    // True when the handler dealt with the request.
    virtual bool operator()(const XeDispatcher* dispatcher, const std::string& key, const XeUUID& invoice,
                            const sparam_t& string) = 0;
};

class XeDispatcher
{
public:
    using key_t = std::string;
    using sparam_t = XeDispatchHandler::sparam_t;

    virtual ~XeDispatcher() = default;

    // Replaces the registration under the name (none removes it); returns
    // the handler registered before, or null. Handlers are not owned.
    XeDispatchHandler* addHandler(const key_t& name, XeDispatchHandler* func);
    bool isHandlerPresent(const key_t& name) const;
    // The handler's answer; false with a warning when none is registered.
    bool dispatch(const key_t& name, const XeUUID& invoice, const sparam_t& strings) const;

    // Reads the method, invoice and parameters of the message being read.
    // Each parameter keeps at most 254 bytes, without a final zero byte.
    static bool unpackMessage(XeMessageReader& msg, key_t& method, XeUUID& invoice, sparam_t& parameters);
    // The same for the large form, whose parameters are strings of up to
    // 1200 characters.
    static bool unpackLargeMessage(XeMessageReader& msg, key_t& method, XeUUID& invoice,
                                   sparam_t& parameters);

private:
    std::map<key_t, XeDispatchHandler*> mHandlers;
};
