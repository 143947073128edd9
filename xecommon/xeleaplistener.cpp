#include "xeleaplistener.h"

#include "xeuuid.h"

#include <boost/bind/bind.hpp>

namespace
{
XeSD required(std::initializer_list<const char*> keys)
{
    XeSD result;
    for (const char* key : keys)
    {
        result[key] = XeSD();
    }
    return result;
}
} // namespace

XeLeapListener::XeLeapListener(const ConnectFunc& connect)
    : XeEventAPI(XeUUID::generateNewID().asString(),
                 "Operations relating to the XeSD Event API Plugin (LEAP) protocol"),
      mConnect(connect)
{
    addMethod("newpump",
              "Instantiate a new XeEventPump named like [\"name\"] and listen to it.\n"
              "[\"type\"] == \"XeEventStream\", \"XeEventMailDrop\" et al.\n"
              "Events sent through new XeEventPump will be decorated with [\"pump\"]=name.\n"
              "Returns actual name in [\"name\"] (may be different if collision).",
              &XeLeapListener::newpump, required({"name"}));
    addMethod("listen",
              "Listen to an existing XeEventPump named [\"source\"], with listener name\n"
              "[\"listener\"].\n"
              "By default, send events on [\"source\"] to the plugin, decorated\n"
              "with [\"pump\"]=[\"source\"].\n"
              "If [\"dest\"] specified, send undecorated events on [\"source\"] to the\n"
              "XeEventPump named [\"dest\"].\n"
              "Returns [\"status\"] boolean indicating whether the connection was made.",
              &XeLeapListener::listen, required({"source", "listener"}));
    addMethod("stoplistening",
              "Disconnect a connection previously established by \"listen\".\n"
              "Pass same [\"source\"] and [\"listener\"] arguments.\n"
              "Returns [\"status\"] boolean indicating whether such a listener existed.",
              &XeLeapListener::stoplistening, required({"source", "listener"}));
    addMethod("ping", "No arguments, just a round-trip sanity check.", &XeLeapListener::ping);
    addMethod("getAPIs", "Enumerate all XeEventAPI instances by name and description.",
              &XeLeapListener::getAPIs);
    addMethod("getAPI", "Get name, description, dispatch key and operations for XeEventAPI [\"api\"].",
              &XeLeapListener::getAPI, required({"api"}));
    addMethod("getFeatures", "Return an XeSD map of feature strings (deltas from baseline LEAP protocol)",
              &XeLeapListener::getFeatures);
    addMethod("getFeature", "Return the feature value with key [\"feature\"]", &XeLeapListener::getFeature,
              required({"feature"}));
}

XeLeapListener::~XeLeapListener()
{
    for (auto& entry : mListeners)
    {
        entry.second.disconnect();
    }
    mListeners.clear();
    mConnect = nullptr;
}

XeSD XeLeapListener::getFeatures()
{
    static const XeSD features = XeSD::newMap();
    return features;
}

void XeLeapListener::newpump(const XeSD& request)
{
    Response reply(XeSD(), request);
    std::string name = request.at("name").toString();
    std::string type = request.at("type").toString();
    try
    {
        XeEventPump& pump = XeEventPumps::getInstance()->make(name, true, type);
        name = pump.getName();
        reply["name"] = name;
        mListeners[{name, "xeleap"}] = mConnect(pump, "xeleap");
    }
    catch (const XeEventPumps::BadType& error)
    {
        reply.error(error.what());
    }
}

void XeLeapListener::listen(const XeSD& request)
{
    Response reply(XeSD(), request);
    std::string source = request.at("source").toString();
    std::string dest = request.at("dest").toString();
    std::string listener = request.at("listener").toString();
    XeEventPump& sourcePump = XeEventPumps::getInstance()->obtain(source);
    reply["status"] = false;
    auto key = std::make_pair(source, listener);
    if (mListeners.count(key))
    {
        return;
    }
    try
    {
        if (request.at("dest").isDefined())
        {
            XeEventPump& destPump = XeEventPumps::getInstance()->obtain(dest);
            // Bound to the dest pump (a trackable), so the connection ends by
            // itself when that pump is destroyed.
            mListeners[key] = sourcePump.listen(
                listener, XeEventListener(boost::bind(&XeEventPump::post, &destPump, boost::placeholders::_1)));
        }
        else
        {
            mListeners[key] = mConnect(sourcePump, listener);
        }
        reply["status"] = true;
    }
    catch (const XeEventPump::DupListenerName&)
    {
        // Someone else holds that listener name on the pump: not ours to take.
    }
}

void XeLeapListener::stoplistening(const XeSD& request)
{
    Response reply(XeSD(), request);
    auto found = mListeners.find({request.at("source").toString(), request.at("listener").toString()});
    reply["status"] = false;
    if (found != mListeners.end())
    {
        reply["status"] = true;
        found->second.disconnect();
        mListeners.erase(found);
    }
}

void XeLeapListener::ping(const XeSD& request) const
{
    Response reply(XeSD(), request);
}

void XeLeapListener::getAPIs(const XeSD& request) const
{
    Response reply(XeSD(), request);
    for (const auto& entry : XeEventAPI::snapshot())
    {
        XeSD info;
        info["desc"] = entry.second.getDesc();
        reply[entry.second.getName()] = info;
    }
}

void XeLeapListener::getAPI(const XeSD& request) const
{
    Response reply(XeSD(), request);
    XeEventAPI::ptr_t api = XeEventAPI::getInstance(request.at("api").toString());
    if (!api)
    {
        return;
    }
    reply["name"] = api->getName();
    reply["desc"] = api->getDesc();
    reply["key"] = api->getDispatchKey();
    XeSD ops = XeSD::newArray();
    for (const auto& entry : *api)
    {
        ops.pushBack(api->getMetadata(entry.first));
    }
    reply["ops"] = ops;
}

void XeLeapListener::getFeatures(const XeSD& request) const
{
    Response reply(getFeatures(), request);
}

void XeLeapListener::getFeature(const XeSD& request) const
{
    Response reply(XeSD(), request);
    XeSD value = getFeatures().get(request.at("feature").toString());
    if (value.isDefined())
    {
        reply["feature"] = value;
    }
}
