#pragma once

// The queue between the UDP socket and the message system: datagrams drained
// from the socket between frames wait here, oldest first, so that a long
// frame does not overflow the system's socket buffer. The ring also wraps and
// unwraps datagrams for a SOCKS 5 UDP relay, drops a share of incoming
// datagrams as a test aid and counts the bytes that pass.

#include "xehost.h"
#include "xepacketbuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

class XePacketRing
{
public:
    // Slots at construction, and the most the ring grows to.
    static constexpr std::int32_t INITIAL_SLOTS = 256;
    static constexpr std::int32_t MAX_SLOTS = 1024;
    // Length of the SOCKS 5 UDP request header before every relayed payload.
    static constexpr std::int32_t SOCKS_HEADER_SIZE = 10;

    XePacketRing();
    ~XePacketRing();
    XePacketRing(const XePacketRing&) = delete;
    XePacketRing& operator=(const XePacketRing&) = delete;

    // The next datagram into the destination (NET_BUFFER_SIZE bytes): the
    // oldest buffered one, or, with none buffered, one read from the socket.
    // Returns its length; 0 when there is none or it was dropped.
    std::int32_t receivePacket(std::int32_t socket, char* destination);
    // Reads every waiting datagram into the ring; returns the number
    // buffered afterwards.
    std::int32_t drainSocket(std::int32_t socket);
    // Sends the datagram to the host, through the relay when one is active.
    bool sendPacket(std::int32_t socket, const char* data, std::int32_t size, const XeHost& host);

    // Logs the statistics and starts a new period of dropped packets.
    void dumpPacketRingStats();

    void setDropPercentage(float percent) { mDropPercentage = percent; }
    // The next n reads drop their datagram.
    void dropPackets(std::int32_t n) { mPacketsToDrop += n; }
    // Buffered datagrams per 256, a load figure for the bandwidth throttle.
    float getBufferLoadRate() const;

    const XeHost& getLastSender() const { return mLastSender; }
    const XeHost& getLastReceivingInterface() const { return mLastReceivingIF; }

    std::int32_t getRingSize() const { return static_cast<std::int32_t>(mPacketRing.size()); }
    std::int32_t getNumBufferedPackets() const { return mNumBufferedPackets; }
    std::int32_t getNumBufferedBytes() const { return mNumBufferedBytes; }
    std::int32_t getNumDroppedPackets() const { return mNumDroppedPackets; }
    std::int32_t getNumDroppedPacketsTotal() const { return mNumDroppedPacketsTotal; }
    std::int32_t getActualBytesIn() const { return mActualBytesIn; }
    std::int32_t getActualBytesOut() const { return mActualBytesOut; }
    // Datagrams refused while the relay is active because they did not come
    // from the relay host.
    std::int32_t getNumRejectedRelayPackets() const { return mNumRejectedRelayPackets; }

private:
    // Grows a full ring by 256 slots up to 1024, oldest datagram first.
    void expandRing();
    // Reads one datagram into the slot at the head; returns its length, 0
    // for a relayed datagram that carries no payload, 0 or below when
    // nothing was read.
    std::int32_t bufferIncomingPacket(std::int32_t socket);
    // Reads one datagram from the relay into the scratch buffer. Returns
    // the received length, 0 or below when nothing was read; payload and
    // payload_size are set only for a usable datagram from the relay.
    std::int32_t receiveFromRelay(std::int32_t socket, const char*& payload, std::int32_t& payload_size,
                                  XeHost& sender);
    // Decides, once per read, whether this read drops its datagram.
    bool decideDrop();
    // Counters wrap like the 32-bit values they are.
    static void addWrapping(std::int32_t& counter, std::int32_t amount);

    std::vector<std::unique_ptr<XePacketBuffer>> mPacketRing;
    std::int16_t mHeadIndex = 0;
    std::int16_t mNumBufferedPackets = 0;
    std::int32_t mNumDroppedPackets = 0;
    std::int32_t mNumDroppedPacketsTotal = 0;
    std::int32_t mNumBufferedBytes = 0;
    std::int32_t mActualBytesIn = 0;
    std::int32_t mActualBytesOut = 0;
    float mDropPercentage = 0.f;
    std::int32_t mPacketsToDrop = 0;
    std::int32_t mNumRejectedRelayPackets = 0;
    XeHost mLastSender;
    XeHost mLastReceivingIF;
    std::unique_ptr<char[]> mScratch;
};
