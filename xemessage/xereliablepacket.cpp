#include "xereliablepacket.h"

#include "xecircuitmessagesystem.h"

#include <cstring>

XeReliablePacket::XeReliablePacket(std::int32_t socket, const std::uint8_t* buffer, std::int32_t length,
                                   const XeReliablePacketParams* params)
    : mSocket(socket)
{
    if (params)
    {
        mHost = params->host;
        mRetries = params->retries;
        mPingBasedRetry = params->pingBasedRetry;
        mTimeout = params->timeout;
        mCallback = params->callback;
        mCallbackData = params->callbackData;
        mMessageName = params->messageName;
    }
    if (buffer != nullptr && length >= 5)
    {
        mPacketID = (static_cast<std::uint32_t>(buffer[1]) << 24) |
                    (static_cast<std::uint32_t>(buffer[2]) << 16) |
                    (static_cast<std::uint32_t>(buffer[3]) << 8) | static_cast<std::uint32_t>(buffer[4]);
    }
    mExpirationTime = getMessageTimeSeconds(true) + mTimeout;
    if (mRetries != 0 && buffer != nullptr && length > 0)
    {
        mBuffer.reset(new std::uint8_t[static_cast<size_t>(length)]);
        std::memcpy(mBuffer.get(), buffer, static_cast<size_t>(length));
        mBufferLength = length;
    }
    else
    {
        mBufferLength = length > 0 ? length : 0;
    }
}
