#pragma once

// The record a circuit keeps of one reliably sent packet until it is
// acknowledged, given up or its circuit goes.

#include "xehost.h"

#include <cstdint>
#include <memory>

// Completion of a reliable packet: its callback data and a status code
// (ERR_NONE, ERR_TRANSFER_TIMEOUT or ERR_CIRCUIT_GONE).
using XeReliableCallback = void (*)(void* data, std::int32_t status);

struct XeReliablePacketParams
{
    XeHost host;
    std::int32_t retries = 0;
    bool pingBasedRetry = true;
    float timeout = 0.f;
    XeReliableCallback callback = nullptr;
    void* callbackData = nullptr;
    const char* messageName = nullptr;
};

class XeReliablePacket
{
public:
    // Takes the packet id from bytes 1 to 4 of the packet (network order)
    // and sets the first due time to the fresh message time plus the
    // timeout. The bytes are kept only when there are retries to make.
    // Without parameters: no retries, ping-based, no timeout, no callback.
    XeReliablePacket(std::int32_t socket, const std::uint8_t* buffer, std::int32_t length,
                     const XeReliablePacketParams* params);

    std::int32_t mSocket;
    XeHost mHost;
    std::int32_t mRetries = 0;
    bool mPingBasedRetry = true;
    float mTimeout = 0.f;
    XeReliableCallback mCallback = nullptr;
    void* mCallbackData = nullptr;
    const char* mMessageName = nullptr;
    std::unique_ptr<std::uint8_t[]> mBuffer;
    std::int32_t mBufferLength = 0;
    std::uint32_t mPacketID = 0;
    double mExpirationTime = 0.0;
};
