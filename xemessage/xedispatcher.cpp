#include "xedispatcher.h"

#include "xeerror.h"
#include "xemessagereader.h"
#include "xemessagestringtable.h"

#include <algorithm>

namespace
{
// The most bytes kept of one "Parameter" of the short form.
constexpr std::int32_t MAX_PARAMETER_BYTES = 254;

// Names are interned at each use: the table may be rebuilt.
struct GenericNames
{
    const char* methodData = xe_intern_message_name("MethodData");
    const char* method = xe_intern_message_name("Method");
    const char* invoice = xe_intern_message_name("Invoice");
    const char* paramList = xe_intern_message_name("ParamList");
    const char* parameter = xe_intern_message_name("Parameter");
};

void unpackHeader(XeMessageReader& msg, const GenericNames& names, std::string& method, XeUUID& invoice)
{
    msg.getString(names.methodData, names.method, method);
    msg.getUUID(names.methodData, names.invoice, invoice);
}
} // namespace

XeDispatchHandler* XeDispatcher::addHandler(const key_t& name, XeDispatchHandler* func)
{
    XeDispatchHandler* previous = nullptr;
    auto it = mHandlers.find(name);
    if (it != mHandlers.end())
    {
        previous = it->second;
        mHandlers.erase(it);
    }
    if (func)
    {
        mHandlers[name] = func;
    }
    return previous;
}

bool XeDispatcher::isHandlerPresent(const key_t& name) const
{
    return mHandlers.count(name) != 0;
}

bool XeDispatcher::dispatch(const key_t& name, const XeUUID& invoice, const sparam_t& strings) const
{
    auto it = mHandlers.find(name);
    if (it == mHandlers.end() || !it->second)
    {
        XE_WARNS() << "Unable to find handler for Generic message: " << name;
        return false;
    }
    return (*it->second)(this, name, invoice, strings);
}

bool XeDispatcher::unpackMessage(XeMessageReader& msg, key_t& method, XeUUID& invoice, sparam_t& parameters)
{
    const GenericNames names;
    unpackHeader(msg, names, method, invoice);
    const std::int32_t count = msg.getNumberOfBlocks(names.paramList);
    for (std::int32_t i = 0; i < count; ++i)
    {
        const std::int32_t size = msg.getSize(names.paramList, i, names.parameter);
        if (size < 0)
        {
            continue;
        }
        char buffer[MAX_PARAMETER_BYTES + 1] = {};
        msg.getBinaryData(names.paramList, names.parameter, buffer, 0, i, MAX_PARAMETER_BYTES);
        std::int32_t length = std::min(size, MAX_PARAMETER_BYTES);
        if (length > 0 && buffer[length - 1] == 0)
        {
            --length;
        }
        parameters.emplace_back(buffer, static_cast<size_t>(length));
    }
    return true;
}

bool XeDispatcher::unpackLargeMessage(XeMessageReader& msg, key_t& method, XeUUID& invoice,
                                      sparam_t& parameters)
{
    const GenericNames names;
    unpackHeader(msg, names, method, invoice);
    const std::int32_t count = msg.getNumberOfBlocks(names.paramList);
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::string parameter;
        msg.getString(names.paramList, names.parameter, parameter, i);
        parameters.push_back(std::move(parameter));
    }
    return true;
}
