#pragma once

// What the circuits ask of the message system that owns them: its cached
// message clock, its verbose-log flag and statistics counters, its packet
// ring for resends, the sending of the circuit-control messages
// ("StartPingCheck", "PacketAck") through its normal send, and the transfer
// manager's clean-up when a circuit goes.
//
// The message system implements this interface and installs itself with
// set_circuit_message_system() while it exists. Without one installed the
// clock is read directly, the counters and log flag are off, and circuit
// control messages are not sent.

#include <cstdint>

class XeHost;
class XePacketRing;

class XeCircuitMessageSystem
{
public:
    virtual ~XeCircuitMessageSystem() = default;

    // The cached message time, refreshed from the clock first when update
    // is true.
    virtual double getMessageTimeSeconds(bool update) = 0;
    virtual std::uint64_t getMessageTimeUsecs(bool update) = 0;

    // Whether the per-packet trace lines are written.
    virtual bool getVerboseLog() const = 0;
    // Statistics counters the circuits increment.
    virtual void countLostPacket() = 0;
    virtual void countResentPacket() = 0;
    virtual void countFailedResend() = 0;

    // The ring that resends go out through, and the socket it sends on.
    virtual XePacketRing& getPacketRing() = 0;

    // Building and sending one message, unreliably; names are interned.
    virtual void newMessageFast(const char* name) = 0;
    virtual void nextBlockFast(const char* block) = 0;
    virtual void addU8Fast(const char* var, std::uint8_t value) = 0;
    virtual void addU32Fast(const char* var, std::uint32_t value) = 0;
    // A non-zero count when sent, 0 when refused.
    virtual std::int32_t sendMessage(const XeHost& host) = 0;

    // The transfer manager forgets its connection to a host whose circuit
    // is being destroyed.
    virtual void cleanupConnection(const XeHost& host) = 0;
};

// Installs the message system (null removes it).
void set_circuit_message_system(XeCircuitMessageSystem* system);
XeCircuitMessageSystem* get_circuit_message_system();
// While bound, the calling thread installs and finds its own message system
// (none at first), apart from the process-wide one; unbinding forgets it.
void bind_thread_circuit_message_system(bool bound);

// The message time of the installed message system, or the clock itself.
double getMessageTimeSeconds(bool update = false);
std::uint64_t getMessageTimeUsecs(bool update = false);
