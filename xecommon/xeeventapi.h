#pragma once

// Event APIs: a pump whose own listener runs each posted request through a
// dispatcher and posts the result to the pump the request names under
// "reply". A request may run one operation, or a batch: an array or a map of
// operations answered with one reply.
//
//   class XeFooAPI : public XeEventAPI
//   {
//   public:
//       XeFooAPI() : XeEventAPI("XeFoo", "Foo operations")
//       {
//           addMethod("bar", "Does bar", &XeFooAPI::bar, XeSD());
//       }
//       void bar(const XeSD& request);
//   };

#include "xeeventdispatcher.h"
#include "xeevents.h"
#include "xeinstancetracker.h"

#include <string>

class XeDispatchListener : public XeEventDispatcher, public XeEventStream
{
public:
    // Registers a pump of exactly that name (DupPumpName when it is taken)
    // and listens on it as "self".
    XeDispatchListener(const std::string& pumpname, const std::string& key);

    // The request key naming the pump for the reply.
    static const std::string sReplyKey;

private:
    // Runs the request; always false, so the post's result does not depend
    // on it and other listeners of the pump see the request too.
    bool process(const XeSD& event) const;
    void callOne(const XeSD& event) const;
    void callArray(const XeSD& event) const;
    void callMap(const XeSD& event) const;

    XeTempBoundListener mBoundListener;
};

class XeEventAPI : public XeDispatchListener, public XeInstanceTracker<XeEventAPI, std::string>
{
public:
    // Builds a reply for a request; the reply is sent when this goes out of
    // scope, if the request names a reply pump.
    class Response
    {
    public:
        Response(const XeSD& seed, const XeSD& request, const std::string& replyKey = "reply");
        ~Response();
        Response(const Response&) = delete;
        Response& operator=(const Response&) = delete;

        XeSD& operator[](const std::string& key) { return mResp[key]; }

        // Logs the text and appends it to the reply's "warnings".
        void warn(const std::string& warning);
        // Logs the text and sets the reply's "error" to it.
        void error(const std::string& error);

        XeSD mResp;
        XeSD mReq;
        std::string mKey;
    };

    XeEventAPI(const std::string& name, const std::string& desc, const std::string& field = "op");
    ~XeEventAPI() override;

    std::string getName() const { return XeEventPump::getName(); }
    const std::string& getDesc() const { return mDesc; }

private:
    std::string mDesc;
};
