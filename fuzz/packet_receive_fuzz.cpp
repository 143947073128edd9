// UDP datagrams from a simulator: each input is sent over loopback to the
// message system's own socket and taken through the whole receive loop —
// the packet ring, the appended acks, zero-code expansion, the circuit
// checks and the template decode (no handlers: the decode runs without
// them) — with off-circuit packets let through so
// that every datagram reaches the decoder.

#include "xeapr.h"
#include "xefuzzsupport.h"
#include "xemessagechecklock.h"
#include "xemessagesystem.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

namespace
{
const char* const kTemplate = R"(version 2.0
{ StartPingCheck High 1 NotTrusted Unencoded { PingID Single { PingID U8 } { OldestUnacked U32 } } }
{ CompletePingCheck High 2 NotTrusted Unencoded { PingID Single { PingID U8 } } }
{ AgentUpdate High 4 NotTrusted Zerocoded
  { AgentData Single { AgentID XeUUID } { SessionID XeUUID } { State U8 } } }
{ OpenCircuit Fixed 0xFFFFFFFC NotTrusted Unencoded { CircuitInfo Single { IP IPADDR } { Port IPPORT } } }
{ PacketAck Fixed 0xFFFFFFFB NotTrusted Unencoded { Packets Variable { ID U32 } } }
{ AddCircuitCode Low 2 Trusted Unencoded { CircuitCode Single { Code U32 } { SessionID XeUUID } } }
{ Error Low 423 NotTrusted Zerocoded
  { AgentData Single { AgentID XeUUID } }
  { Data Single { Code S32 } { Token Variable 1 } { ID XeUUID } { System Variable 1 } { Message Variable 2 } { Data Variable 2 } } }
{ TestMessage Low 1 NotTrusted Zerocoded { TestBlock1 Single { Test1 U32 } } { NeighborBlock Multiple 4 { Test0 U32 } { Test1 U32 } { Test2 U32 } } }
)";

struct Loop
{
    XeMessageSystem* system = nullptr;
    int sender = -1;
    sockaddr_in to{};
};

Loop& loop()
{
    static Loop l = []
    {
        Loop made;
        if (!xe_apr_is_ready())
        {
            xe_init_apr();
        }
        const std::string& path = xefuzz::scratchPath("packets.msg");
        std::ofstream(path) << kTemplate;
        xefuzz::require(start_messaging_system(path, 0, 1, 0, 0, false, "", nullptr, false),
                        "message system starts");
        made.system = gMessageSystem;
        made.system->setRejectOffCircuit(false);
        made.sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        made.to.sin_family = AF_INET;
        made.to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        made.to.sin_port = htons(static_cast<std::uint16_t>(made.system->getReceivePort()));
        return made;
    }();
    return l;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    Loop& l = loop();
    if (size == 0 || size > static_cast<size_t>(MAX_PACKET_BUFFER))
    {
        return 0;
    }
    if (::sendto(l.sender, data, size, 0, reinterpret_cast<const sockaddr*>(&l.to), sizeof(l.to)) !=
        static_cast<ssize_t>(size))
    {
        return 0;
    }
    XeMessageCheckLock lock(l.system);
    // Loopback delivers before sendto returns; the ring takes what is there.
    l.system->drainSocketIntoRing();
    while (XeMessageSystem::checkMessagesAndPump(lock, nullptr))
    {
    }
    XeMessageSystem::processAcks(lock);
    return 0;
}
