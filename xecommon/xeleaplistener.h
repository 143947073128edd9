#pragma once

// The command API each LEAP child talks to: make pumps, forward or wire the
// events of any pump, undo such connections, ping, enumerate the live event
// APIs and query the protocol's features. Each instance is named by a fresh
// UUID, so other children cannot easily guess its pump.

#include "xeeventapi.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

class XeLeapListener : public XeEventAPI
{
public:
    // Connects a pump to the owning child under the listener name, so that
    // each event reaches the child as {"pump": name, "data": event}.
    using ConnectFunc = std::function<XeBoundListener(XeEventPump&, const std::string&)>;

    explicit XeLeapListener(const ConnectFunc& connect);
    ~XeLeapListener() override;

    // The LEAP protocol features (deltas from the baseline): none so far.
    static XeSD getFeatures();

private:
    void newpump(const XeSD& request);
    void listen(const XeSD& request);
    void stoplistening(const XeSD& request);
    void ping(const XeSD& request) const;
    void getAPIs(const XeSD& request) const;
    void getAPI(const XeSD& request) const;
    void getFeatures(const XeSD& request) const;
    void getFeature(const XeSD& request) const;

    using ListenersMap = std::map<std::pair<std::string, std::string>, XeBoundListener>;

    ConnectFunc mConnect;
    ListenersMap mListeners;
};
