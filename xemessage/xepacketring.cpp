#include "xepacketring.h"

#include "xeerror.h"
#include "xerand.h"
#include "xeudprelay.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace
{
// The relay header: reserved (2 bytes), fragment 0, address type 1 (IPv4),
// then the IPv4 address and the port, both in network order.
void writeSocksHeader(char* out, const XeHost& host)
{
    out[0] = 0;
    out[1] = 0;
    out[2] = 0;
    out[3] = 1;
    const std::uint32_t address = host.getAddress();
    std::memcpy(out + 4, &address, 4);
    const std::uint16_t port = htons(static_cast<std::uint16_t>(host.getPort()));
    std::memcpy(out + 8, &port, 2);
}

XeHost readSocksHeader(const char* in)
{
    std::uint32_t address = 0;
    std::memcpy(&address, in + 4, 4);
    std::uint16_t port = 0;
    std::memcpy(&port, in + 8, 2);
    return XeHost(address, ntohs(port));
}
} // namespace

XePacketRing::XePacketRing() : mScratch(new char[NET_BUFFER_SIZE + SOCKS_HEADER_SIZE])
{
    mPacketRing.reserve(INITIAL_SLOTS);
    for (std::int32_t i = 0; i < INITIAL_SLOTS; ++i)
    {
        mPacketRing.push_back(std::make_unique<XePacketBuffer>());
    }
}

XePacketRing::~XePacketRing() = default;

void XePacketRing::addWrapping(std::int32_t& counter, std::int32_t amount)
{
    counter =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + static_cast<std::uint32_t>(amount));
}

float XePacketRing::getBufferLoadRate() const
{
    return static_cast<float>(mNumBufferedPackets) / static_cast<float>(INITIAL_SLOTS);
}

void XePacketRing::expandRing()
{
    const std::int32_t old_size = getRingSize();
    if (mNumBufferedPackets != old_size || old_size >= MAX_SLOTS)
    {
        return;
    }
    const std::int32_t new_size = std::min(old_size + INITIAL_SLOTS, MAX_SLOTS);
    std::vector<std::unique_ptr<XePacketBuffer>> grown;
    grown.reserve(static_cast<size_t>(new_size));
    // A full ring's oldest datagram sits at the head.
    for (std::int32_t i = 0; i < old_size; ++i)
    {
        grown.push_back(std::move(mPacketRing[static_cast<size_t>((mHeadIndex + i) % old_size)]));
    }
    while (static_cast<std::int32_t>(grown.size()) < new_size)
    {
        grown.push_back(std::make_unique<XePacketBuffer>());
    }
    mPacketRing.swap(grown);
    mHeadIndex = mNumBufferedPackets;
}

std::int32_t XePacketRing::receiveFromRelay(std::int32_t socket, const char*& payload,
                                            std::int32_t& payload_size, XeHost& sender)
{
    payload = nullptr;
    payload_size = 0;
    const std::int32_t length = receive_packet(socket, mScratch.get());
    if (length <= 0)
    {
        return length;
    }
    addWrapping(mActualBytesIn, length);
    // The sender is taken from the header, so only the relay may speak:
    // anyone else could pose as any simulator.
    if (lastSenderHost() != XeUDPRelay::getUDPRelayHost())
    {
        ++mNumRejectedRelayPackets;
        XE_DEBUGS("Messaging") << "Ignoring datagram from " << lastSenderHost()
                               << " while the UDP relay is active";
        return length;
    }
    if (length <= SOCKS_HEADER_SIZE)
    {
        return length;
    }
    payload = mScratch.get() + SOCKS_HEADER_SIZE;
    payload_size = length - SOCKS_HEADER_SIZE;
    sender = readSocksHeader(mScratch.get());
    return length;
}

std::int32_t XePacketRing::bufferIncomingPacket(std::int32_t socket)
{
    if (mNumBufferedPackets == getRingSize() && getRingSize() < MAX_SLOTS)
    {
        expandRing();
    }
    XePacketBuffer& slot = *mPacketRing[static_cast<size_t>(mHeadIndex)];
    const std::int32_t old_size = slot.getSize();
    std::int32_t size = 0;

    if (!XeUDPRelay::isUDPRelayActive())
    {
        if (mNumBufferedPackets < MAX_SLOTS)
        {
            // The slot holds nothing queued, so the socket may write into it.
            slot.init(socket);
            size = slot.getSize();
        }
        else
        {
            // The slot holds the oldest queued datagram, which must survive
            // a read that brings nothing.
            size = receive_packet(socket, mScratch.get());
            if (size > 0)
            {
                slot.init(mScratch.get(), size, lastSenderHost());
            }
        }
        if (size <= 0)
        {
            return size;
        }
        addWrapping(mActualBytesIn, size);
    }
    else
    {
        const char* payload = nullptr;
        XeHost sender;
        const std::int32_t length = receiveFromRelay(socket, payload, size, sender);
        if (length <= 0)
        {
            return length;
        }
        if (payload == nullptr)
        {
            return 0;
        }
        slot.init(payload, size, sender);
    }

    mHeadIndex = static_cast<std::int16_t>((mHeadIndex + 1) % getRingSize());
    if (mNumBufferedPackets < MAX_SLOTS)
    {
        ++mNumBufferedPackets;
        addWrapping(mNumBufferedBytes, size);
    }
    else
    {
        addWrapping(mNumBufferedBytes, size - old_size);
    }
    return size;
}

std::int32_t XePacketRing::drainSocket(std::int32_t socket)
{
    const std::int32_t before = mNumBufferedPackets;
    std::int32_t calls = 0;
    std::int32_t result = 0;
    do
    {
        result = bufferIncomingPacket(socket);
        ++calls;
    } while (result > 0);

    // Datagrams read but not added to the count overwrote older ones.
    const std::int32_t lost = (calls - 1) - (mNumBufferedPackets - before);
    if (lost > 0)
    {
        addWrapping(mNumDroppedPackets, lost);
    }
    return mNumBufferedPackets;
}

bool XePacketRing::decideDrop()
{
    bool drop = false;
    if (mDropPercentage > 0.f && rand_float(100.f) < mDropPercentage)
    {
        ++mPacketsToDrop;
        drop = true;
    }
    if (mPacketsToDrop > 0)
    {
        --mPacketsToDrop;
        drop = true;
    }
    return drop;
}

std::int32_t XePacketRing::receivePacket(std::int32_t socket, char* destination)
{
    const bool drop = decideDrop();

    if (mNumBufferedPackets > 0)
    {
        const std::int32_t ring_size = getRingSize();
        const std::int32_t oldest = (mHeadIndex + ring_size - mNumBufferedPackets) % ring_size;
        const XePacketBuffer& packet = *mPacketRing[static_cast<size_t>(oldest)];
        mLastSender = packet.getHost();
        mLastReceivingIF = packet.getReceivingInterface();
        --mNumBufferedPackets;
        addWrapping(mNumBufferedBytes, -packet.getSize());
        if (drop)
        {
            return 0;
        }
        std::memcpy(destination, packet.getData(), static_cast<size_t>(packet.getSize()));
        return packet.getSize();
    }

    if (!XeUDPRelay::isUDPRelayActive())
    {
        const std::int32_t length = receive_packet(socket, destination);
        if (length <= 0)
        {
            return length;
        }
        addWrapping(mActualBytesIn, length);
        if (drop)
        {
            return 0;
        }
        mLastSender = lastSenderHost();
        mLastReceivingIF = receivingInterfaceHost();
        return length;
    }

    const char* payload = nullptr;
    std::int32_t size = 0;
    XeHost sender;
    receiveFromRelay(socket, payload, size, sender);
    if (payload == nullptr || drop)
    {
        return 0;
    }
    std::memcpy(destination, payload, static_cast<size_t>(size));
    mLastSender = sender;
    mLastReceivingIF = receivingInterfaceHost();
    return size;
}

bool XePacketRing::sendPacket(std::int32_t socket, const char* data, std::int32_t size, const XeHost& host)
{
    addWrapping(mActualBytesOut, size);
    if (!XeUDPRelay::isUDPRelayActive())
    {
        return send_packet(socket, data, size, host.getAddress(), host.getPort());
    }
    if (size < 0 || size > NET_BUFFER_SIZE)
    {
        XE_WARNS("Messaging") << "Not relaying a datagram of " << size << " bytes";
        return false;
    }
    char* out = mScratch.get();
    writeSocksHeader(out, host);
    std::memcpy(out + SOCKS_HEADER_SIZE, data, static_cast<size_t>(size));
    const XeHost relay = XeUDPRelay::getUDPRelayHost();
    return send_packet(socket, out, size + SOCKS_HEADER_SIZE, relay.getAddress(), relay.getPort());
}

void XePacketRing::dumpPacketRingStats()
{
    addWrapping(mNumDroppedPacketsTotal, mNumDroppedPackets);
    XE_INFOS("Messaging") << "Packet ring stats: "
                          << "\n"
                          << "Buffered packets: " << mNumBufferedPackets << "\n"
                          << "Buffered bytes: " << mNumBufferedBytes << "\n"
                          << "Dropped packets current: " << mNumDroppedPackets << "\n"
                          << "Dropped packets total: " << mNumDroppedPacketsTotal << "\n"
                          << "Dropped packets percentage: " << mDropPercentage << "%"
                          << "\n"
                          << "Actual in bytes: " << mActualBytesIn << "\n"
                          << "Actual out bytes: " << mActualBytesOut;
    mNumDroppedPackets = 0;
}
