#pragma once

// One xfer: a whole file moved between the two ends of a UDP circuit in
// numbered packets, each confirmed by the receiver before the sender sends
// the next. As a download it asks the peer with "RequestXfer", buffers the
// "SendXferPacket" data it is handed and reports the end to a callback; as an
// upload it reads its storage in windows of up to 65536 bytes and sends one
// packet at a time. The storage belongs to the subclasses (a local file or an
// asset cache entry). The xfer manager owns, drives and deletes every xfer.

#include "xeextstat.h"
#include "xehost.h"

#include <cstdint>
#include <memory>
#include <string>

// Completion of a download: (callback data, result, extended status).
using XeXferCallback = void (*)(void* user_data, std::int32_t result, XeExtStat ext_status);

constexpr std::int32_t ERR_FILE_EMPTY = -44;

// The time the xfers measure acknowledgement delays with, in seconds: the
// clock of the message-system throttles, so one fake clock drives both in
// tests.
double xfer_time_seconds();

class XeXfer
{
public:
    enum EStatus : std::int32_t
    {
        XFER_NONE = 0,
        XFER_REGISTERED = 1,
        XFER_PENDING = 2,
        XFER_IN_PROGRESS = 3,
        XFER_COMPLETE = 4,
        XFER_ABORTED = 5
    };

    static constexpr std::int32_t DEFAULT_PACKET_SIZE = 1000;
    static constexpr std::int32_t BIG_PACKET_SIZE = 7680;
    // A chunk plus the 4-byte size prefix of packet 0.
    static constexpr std::int32_t MAX_PACKET_DATA = BIG_PACKET_SIZE + 4;
    static constexpr std::int32_t XFER_BUFFER_SIZE = 65536;
    static constexpr std::uint32_t LAST_PACKET_FLAG = 0x80000000u;

    explicit XeXfer(std::int32_t chunk_size);
    virtual ~XeXfer();
    XeXfer(const XeXfer&) = delete;
    XeXfer& operator=(const XeXfer&) = delete;

    virtual void cleanup();
    virtual std::int32_t startSend(std::uint64_t xfer_id, const XeHost& remote_host);
    virtual void closeFileHandle();
    virtual std::int32_t reopenFileHandle();
    virtual void sendPacket(std::int32_t packet_num);
    virtual void sendNextPacket();
    virtual void resendLastPacket();
    virtual std::int32_t processEOF();
    virtual std::int32_t startDownload();
    // Appends received bytes; 0, or the storage's error when the buffer had
    // to be flushed and that failed. A size that is negative or larger than
    // the buffer is refused with -1.
    virtual std::int32_t receiveData(const std::uint8_t* data, std::int32_t size);
    virtual void abort(std::int32_t result);
    virtual std::int32_t suck(std::int32_t start_position);
    virtual std::int32_t flush();
    virtual std::int32_t encodePacketNumber(std::int32_t packet_number, bool is_eof);
    virtual void setTotalSize(std::int32_t total_size);
    virtual std::int32_t getBufferCapacity() const;
    virtual std::string getDisplayName() const;
    virtual std::uint32_t getTypeTag() const;

    // Fields the manager reads and writes, as in the protocol description.
    std::int32_t mPacketPayloadSize;
    std::uint64_t mXferID = 0;
    std::int32_t mPacketNumber = -1;
    XeHost mRemoteHost;
    std::int32_t mTotalSize = 0;
    std::unique_ptr<std::uint8_t[]> mBuffer;
    std::uint32_t mBufferedBytes = 0;
    std::uint32_t mBufferOffset = 0;
    bool mBufferHasEOF = false;
    std::int32_t mStatus = XFER_NONE;
    bool mAwaitingAck = false;
    XeXferCallback mCallback = nullptr;
    void* mCallbackData = nullptr;
    std::int32_t mResult = 0;
    // When the last packet went out (xfer_time_seconds).
    double mAckTimerStart = 0.0;
    std::int32_t mResendCount = 0;

    // Seconds since the last packet went out.
    double ackTimerSeconds() const;

protected:
    // A fresh, empty 65536-byte window.
    void resetBuffer();
    // Log text of the remote host: dotted address, ":" and port.
    std::string hostText() const;
};
