// UDP datagrams from a simulator: each input is sent over loopback to the
// message system's own socket and taken through the whole receive loop: the
// packet ring, the appended acks, zero-code expansion, the circuit checks and
// the decode against the shipped template, with off-circuit packets let
// through so that every datagram reaches the decoder. The per-frame upkeep,
// which sends acks and pings to circuit hosts (a decoded OpenCircuit may
// name any address), is never run: nothing leaves the machine.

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

namespace
{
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
        xefuzz::require(start_messaging_system(XE_MESSAGE_TEMPLATE, 0, 1, 0, 0, false, "", nullptr, false),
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
    return 0;
}
