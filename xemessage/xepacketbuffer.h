#pragma once

// One datagram with its sender, as the packet ring keeps it.

#include "xehost.h"
#include "xenet.h"

#include <cstdint>

class XePacketBuffer
{
public:
    // An empty buffer: no data, size 0, invalid host.
    XePacketBuffer();
    // A copy of the datagram; a size above NET_BUFFER_SIZE is a programming
    // error and stops the program.
    XePacketBuffer(const XeHost& host, const char* data, std::int32_t size);

    // Copies a datagram with its sender; a size above NET_BUFFER_SIZE stops
    // the program.
    void init(const char* data, std::int32_t size, const XeHost& host);
    // Receives one datagram from the socket; a size of 0 or below means
    // nothing was received.
    void init(std::int32_t socket);

    std::int32_t getSize() const { return mSize; }
    const char* getData() const { return mData; }
    const XeHost& getHost() const { return mHost; }
    const XeHost& getReceivingInterface() const { return mReceivingInterface; }

private:
    char mData[NET_BUFFER_SIZE];
    std::int32_t mSize = 0;
    XeHost mHost;
    XeHost mReceivingInterface;
};
