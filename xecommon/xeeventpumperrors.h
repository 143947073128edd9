#pragma once

// Errors raised by the event pumps and their registry. They are grouped in two
// small bases so that XeEventPump and XeEventPumps can inherit them and offer
// them under their own names (XeEventPump::Cycle, XeEventPumps::BadType).

#include "xeexception.h"

#include <string>

struct XeEventPumpErrors
{
    // A pump name that is already registered.
    class DupPumpName : public XeException
    {
    public:
        explicit DupPumpName(const std::string& what) : XeException("DupPumpName: " + what) {}
    };

    // Base of every refusal to connect a listener.
    class ListenError : public XeException
    {
    public:
        explicit ListenError(const std::string& what) : XeException(what) {}
    };

    // A listener name that is already connected to the pump.
    class DupListenerName : public ListenError
    {
    public:
        explicit DupListenerName(const std::string& what) : ListenError("DupListenerName: " + what) {}
    };

    // The listener's ordering constraints contradict the existing ones.
    class Cycle : public ListenError
    {
    public:
        explicit Cycle(const std::string& what) : ListenError("Cycle: " + what) {}
    };

    // The new listener would move listeners that are already placed.
    class OrderChange : public ListenError
    {
    public:
        explicit OrderChange(const std::string& what) : ListenError("OrderChange: " + what) {}
    };
};

struct XeEventPumpsErrors
{
    // A pump type name with no factory.
    class BadType : public XeException
    {
    public:
        explicit BadType(const std::string& what) : XeException("BadType: " + what) {}
    };
};
