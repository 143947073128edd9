#include "xepacketbuffer.h"

#include "xeerror.h"

#include <cstring>

XePacketBuffer::XePacketBuffer()
{
    mData[0] = '!';
}

XePacketBuffer::XePacketBuffer(const XeHost& host, const char* data, std::int32_t size) : mHost(host)
{
    mData[0] = '!';
    if (size > NET_BUFFER_SIZE)
    {
        XE_ERRS() << "Constructing packet with size=" << size << " > " << NET_BUFFER_SIZE;
    }
    if (data != nullptr && size > 0)
    {
        std::memcpy(mData, data, static_cast<size_t>(size));
        mSize = size;
    }
}

void XePacketBuffer::init(const char* data, std::int32_t size, const XeHost& host)
{
    if (size > NET_BUFFER_SIZE)
    {
        XE_ERRS() << "Initializing packet with size=" << size << " > " << NET_BUFFER_SIZE;
    }
    mSize = 0;
    if (data != nullptr && size > 0)
    {
        std::memcpy(mData, data, static_cast<size_t>(size));
        mSize = size;
    }
    mHost = host;
    mReceivingInterface = receivingInterfaceHost();
}

void XePacketBuffer::init(std::int32_t socket)
{
    mSize = receive_packet(socket, mData);
    mHost = lastSenderHost();
    mReceivingInterface = receivingInterfaceHost();
}
