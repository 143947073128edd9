#pragma once

// The HTTP entry through which a trusted peer delivers a simulator message
// instead of sending it over UDP: POST to "/trusted-message/<message-name>"
// with the message body in its structured form, or with a complete template
// packet under "binary-template-data". A message that must come from a
// trusted sender is refused (403) unless the sender's circuit is trusted.
//
// The service-node tree and the message system core are reached through the
// two small interfaces below; the node adapter that registers the service
// under its path forwards the POST here.

#include "xesd.h"

#include <string>

class XeHost;

class XeTrustedMessageService
{
public:
    // The part of an HTTP response the service sets.
    class Response
    {
    public:
        virtual ~Response() = default;
        virtual void status(int code, const std::string& reason) = 0;
    };

    // What the service asks of the message system core.
    class Core
    {
    public:
        virtual ~Core() = default;
        // Whether a circuit to the host exists and is trusted.
        virtual bool isTrustedSender(const XeHost& host) = 0;
        // Whether a template of that name exists and is trusted.
        virtual bool isTrustedMessage(const std::string& name) = 0;
        // Notes that the message being dispatched came through this service.
        virtual void receivedMessageFromTrustedSender() = 0;
        // The name of the template a packet carries; empty when none.
        virtual std::string getTemplateName(const XeSD::Binary& packet) = 0;
        // Hands the message {"sender", "body"} to the structured-value
        // handlers of the name.
        virtual void dispatch(const std::string& name, const XeSD& message, Response& response) = 0;
        // Decodes and reads the template packet in body "binary-template-data";
        // trusted tells whether the sender was checked and found trusted.
        virtual void dispatchTemplate(const std::string& name, const XeSD& message, Response& response,
                                      bool trusted) = 0;
    };

    explicit XeTrustedMessageService(Core& core) : mCore(core) {}

    // The request context gives "request" -> "wildcard" -> "message-name",
    // "request" -> "remote-host" and "request" -> "headers" ->
    // "x-outervale-udp-listen-port".
    void post(Response& response, const XeSD& context, const XeSD& input);

private:
    // Whether the message's configuration (or, without one, its template)
    // asks for a trusted sender.
    bool senderMustBeChecked(const std::string& name);

    Core& mCore;
};
