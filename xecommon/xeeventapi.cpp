#include "xeeventapi.h"

#include "xeerror.h"
#include "xeexception.h"
#include "xesdserialize.h"

#include <exception>
#include <sstream>
#include <typeinfo>

const std::string XeDispatchListener::sReplyKey("reply");

namespace
{
// How a failed batch element reports what it raised.
std::string describeException(const std::exception& e)
{
    return XeError::Log::demangle(typeid(e).name()) + ": " + e.what();
}
} // namespace

XeDispatchListener::XeDispatchListener(const std::string& pumpname, const std::string& key)
    : XeEventDispatcher(pumpname, key),
      XeEventStream(pumpname),
      mBoundListener(listen("self", [this](const XeSD& event) { return process(event); }))
{
}

bool XeDispatchListener::process(const XeSD& event) const
{
    const XeSD& ops = event.at(getDispatchKey());
    if (ops.isMap())
    {
        callMap(event);
    }
    else if (ops.isArray())
    {
        callArray(event);
    }
    else
    {
        callOne(event);
    }
    return false;
}

void XeDispatchListener::callOne(const XeSD& event) const
{
    XeSD result;
    try
    {
        result = invoke(getDispatchKey(), event.at(getDispatchKey()).toString(), event);
    }
    catch (const DispatchError& e)
    {
        // Without a reply pump the caller learns of the failure only this
        // way.
        if (!event.hasKey(sReplyKey))
        {
            throw;
        }
        XeSD reply;
        reply["error"] = e.what();
        sendReply(reply, event);
        return;
    }
    if (result.isUndefined())
    {
        return;
    }
    if (!result.isMap())
    {
        XeSD wrapped;
        wrapped["data"] = result;
        result = wrapped;
    }
    sendReply(result, event);
}

void XeDispatchListener::callArray(const XeSD& event) const
{
    const std::string& key = getDispatchKey();
    const XeSD& ops = event.at(key);
    const XeSD& argsArray = event.at(getArgsKey());
    XeSD results;
    std::string error;
    for (std::size_t i = 0; i < ops.size(); ++i)
    {
        const XeSD& op = ops.at(i);
        std::string name;
        XeSD args;
        if (op.isString())
        {
            name = op.toString();
            args = argsArray.at(i);
        }
        else if (op.isArray() && op.size() == 2 && op.at(std::size_t(0)).isString())
        {
            name = op.at(std::size_t(0)).toString();
            args = op.at(1);
        }
        else
        {
            std::ostringstream out;
            out << *this << ": " << key << "[" << i << "] " << op << " unsupported";
            error = out.str();
            break;
        }

        SetState transient(this, "[", key, "[", i, "]=", name, "]");
        try
        {
            results.pushBack(invoke("", name, args));
        }
        catch (const std::exception& e)
        {
            error = describeException(e);
            break;
        }
    }

    XeSD reply = XeSD::newMap();
    if (!error.empty())
    {
        if (!event.hasKey(sReplyKey))
        {
            sCallFail<DispatchError>(error);
        }
        reply["error"] = error;
    }
    if (results.isDefined())
    {
        reply["data"] = results;
    }
    sendReply(reply, event);
}

void XeDispatchListener::callMap(const XeSD& event) const
{
    const std::string& key = getDispatchKey();
    const XeSD& ops = event.at(key);
    XeSD reply = XeSD::newMap();
    std::string error;
    for (auto it = ops.mapBegin(); it != ops.mapEnd(); ++it)
    {
        const std::string& name = it->first;
        SetState transient(this, "[", key, "[", name, "]]");
        try
        {
            // Stored even when undefined: the keys show which operations ran.
            reply[name] = invoke("", name, it->second);
        }
        catch (const std::exception& e)
        {
            if (!error.empty())
            {
                error += "\n";
            }
            error += describeException(e);
        }
    }

    if (!error.empty())
    {
        if (!event.hasKey(sReplyKey))
        {
            sCallFail<DispatchError>(error);
        }
        reply["error"] = error;
    }
    sendReply(reply, event);
}

XeEventAPI::XeEventAPI(const std::string& name, const std::string& desc, const std::string& field)
    : XeDispatchListener(name, field), XeInstanceTracker<XeEventAPI, std::string>(name), mDesc(desc)
{
}

XeEventAPI::~XeEventAPI() = default;

XeEventAPI::Response::Response(const XeSD& seed, const XeSD& request, const std::string& replyKey)
    : mResp(seed), mReq(request), mKey(replyKey)
{
}

XeEventAPI::Response::~Response()
{
    // A destructor must not throw: a reply listener's failure is logged
    // instead of ending the program.
    try
    {
        sendReply(mResp, mReq, mKey);
    }
    catch (...)
    {
        reportUnhandledException(__FILE__, __LINE__, __func__, "XeEventAPI::Response");
    }
}

void XeEventAPI::Response::warn(const std::string& warning)
{
    XE_WARNS("XeEventAPI::Response") << warning;
    mResp["warnings"].pushBack(warning);
}

void XeEventAPI::Response::error(const std::string& error)
{
    XE_WARNS("XeEventAPI::Response") << error;
    mResp["error"] = error;
}
