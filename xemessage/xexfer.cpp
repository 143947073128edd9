#include "xexfer.h"

#include "message_prehash.h"
#include "xeerror.h"
#include "xemessagesystem.h"
#include "xemessagetemplate.h"
#include "xethrottle.h"

#include <algorithm>
#include <cstring>
#include <sstream>

double xfer_time_seconds()
{
    return throttle_time_seconds(true);
}

XeXfer::XeXfer(std::int32_t chunk_size)
    : mPacketPayloadSize(chunk_size < 1 ? DEFAULT_PACKET_SIZE : chunk_size), mAckTimerStart(xfer_time_seconds())
{
}

XeXfer::~XeXfer()
{
    XeXfer::cleanup();
}

void XeXfer::cleanup()
{
    mBuffer.reset();
}

void XeXfer::resetBuffer()
{
    mBuffer = std::make_unique<std::uint8_t[]>(XFER_BUFFER_SIZE);
    mBufferedBytes = 0;
}

std::string XeXfer::hostText() const
{
    std::ostringstream out;
    out << mRemoteHost;
    return out.str();
}

double XeXfer::ackTimerSeconds() const
{
    return xfer_time_seconds() - mAckTimerStart;
}

std::int32_t XeXfer::startSend(std::uint64_t, const XeHost&)
{
    XE_WARNS("Xfer") << "unexpected call to base class XeXfer::startSend for " << getDisplayName();
    return -1;
}

void XeXfer::closeFileHandle()
{
    XE_WARNS("Xfer") << "unexpected call to base class XeXfer::closeFileHandle for " << getDisplayName();
}

std::int32_t XeXfer::reopenFileHandle()
{
    XE_WARNS("Xfer") << "unexpected call to base class XeXfer::reopenFileHandle for " << getDisplayName();
    return -1;
}

void XeXfer::sendPacket(std::int32_t packet_num)
{
    const std::int64_t payload = mPacketPayloadSize;
    const std::int64_t start = static_cast<std::int64_t>(packet_num) * payload;
    const std::int64_t window_end = static_cast<std::int64_t>(mBufferOffset) + mBufferedBytes;
    if (start < mBufferOffset || std::min<std::int64_t>(mTotalSize, start + payload) > window_end)
    {
        if (suck(static_cast<std::int32_t>(start)) != 0)
        {
            abort(ERR_END_OF_FILE);
            return;
        }
    }

    const std::int64_t pos = start - mBufferOffset;
    std::int64_t size = std::min<std::int64_t>(static_cast<std::int64_t>(mBufferedBytes) - pos, payload);
    if (size < 0 || pos < 0)
    {
        XE_WARNS("Xfer") << "negative data size in xfer send, aborting";
        abort(ERR_END_OF_FILE);
        return;
    }
    const bool last = pos + size >= static_cast<std::int64_t>(mBufferedBytes) && mBufferHasEOF;

    std::uint8_t fdata_buf[MAX_PACKET_DATA];
    const std::int64_t left = static_cast<std::int64_t>(mBufferedBytes) - pos;
    if (packet_num != 0)
    {
        const std::int64_t count = std::min<std::int64_t>({size, MAX_PACKET_DATA, left});
        std::memcpy(fdata_buf, mBuffer.get() + pos, static_cast<std::size_t>(count));
        size = count;
    }
    else
    {
        const std::int64_t count = std::min<std::int64_t>({size, BIG_PACKET_SIZE, left});
        std::memcpy(fdata_buf + 4, mBuffer.get() + pos, static_cast<std::size_t>(count));
        htolememcpy(fdata_buf, &mTotalSize, MVT_S32, 4);
        size = count + 4;
    }

    const std::int32_t encoded = encodePacketNumber(packet_num, last);
    if (size != 0)
    {
        XeMessageSystem* msg = gMessageSystem;
        std::int32_t sent = 0;
        if (msg)
        {
            msg->newMessageFast(_PREHASH_SendXferPacket);
            msg->nextBlockFast(_PREHASH_XferID);
            msg->addU64Fast(_PREHASH_ID, mXferID);
            msg->addU32Fast(_PREHASH_Packet, static_cast<std::uint32_t>(encoded));
            msg->nextBlockFast(_PREHASH_DataPacket);
            msg->addBinaryDataFast(_PREHASH_Data, fdata_buf, static_cast<std::int32_t>(size));
            sent = msg->sendMessage(mRemoteHost);
        }
        if (sent == 0)
        {
            abort(ERR_CIRCUIT_GONE);
            return;
        }
        mAckTimerStart = xfer_time_seconds();
        mAwaitingAck = true;
    }
    mStatus = last ? XFER_COMPLETE : XFER_IN_PROGRESS;
}

void XeXfer::sendNextPacket()
{
    ++mPacketNumber;
    mResendCount = 0;
    sendPacket(mPacketNumber);
}

void XeXfer::resendLastPacket()
{
    ++mResendCount;
    sendPacket(mPacketNumber);
}

std::int32_t XeXfer::processEOF()
{
    mStatus = XFER_COMPLETE;
    if (mResult == 0)
    {
        XE_INFOS("Xfer") << "xfer from " << mRemoteHost << " complete: " << getDisplayName();
    }
    else
    {
        XE_INFOS("Xfer") << "xfer from " << mRemoteHost << " failed, code " << mResult << ": " << getDisplayName();
    }
    if (mCallback)
    {
        mCallback(mCallbackData, mResult, XeExtStat::None);
    }
    return 0;
}

std::int32_t XeXfer::startDownload()
{
    XE_WARNS("Xfer") << "undifferentiated XeXfer::startDownload for " << getDisplayName();
    return -1;
}

std::int32_t XeXfer::receiveData(const std::uint8_t* data, std::int32_t size)
{
    if (size < 0 || size > getBufferCapacity())
    {
        XE_WARNS("Xfer") << "Refusing " << size << " bytes of xfer data for " << getDisplayName();
        return -1;
    }
    if (static_cast<std::int64_t>(mBufferedBytes) + size > getBufferCapacity())
    {
        const std::int32_t result = flush();
        if (result != 0)
        {
            return result;
        }
    }
    if (size == 0)
    {
        return 0;
    }
    if (!data)
    {
        XE_ERRS("Xfer") << "NULL data passed in receiveData";
        return -1;
    }
    if (!mBuffer || static_cast<std::int64_t>(mBufferedBytes) + size > XFER_BUFFER_SIZE)
    {
        // Only a storage that reports more capacity than its window gets
        // here; refusing keeps the copy inside the buffer.
        XE_WARNS("Xfer") << "No room for " << size << " bytes of xfer data for " << getDisplayName();
        return -1;
    }
    std::memcpy(mBuffer.get() + mBufferedBytes, data, static_cast<std::size_t>(size));
    mBufferedBytes += static_cast<std::uint32_t>(size);
    return 0;
}

void XeXfer::abort(std::int32_t result)
{
    mResult = result;
    XE_INFOS("Xfer") << "Aborting xfer from " << mRemoteHost << " named " << getDisplayName()
                     << " - error: " << result;
    XeMessageSystem* msg = gMessageSystem;
    if (result != ERR_CIRCUIT_GONE && msg)
    {
        msg->newMessageFast(_PREHASH_AbortXfer);
        msg->nextBlockFast(_PREHASH_XferID);
        msg->addU64Fast(_PREHASH_ID, mXferID);
        msg->addS32Fast(_PREHASH_Result, result);
        msg->sendMessage(mRemoteHost);
    }
    mStatus = XFER_ABORTED;
}

std::int32_t XeXfer::suck(std::int32_t)
{
    XE_WARNS("Xfer") << "Attempted to send a packet outside the buffer bounds in XeXfer::suck()";
    return -1;
}

std::int32_t XeXfer::flush()
{
    return -1;
}

std::int32_t XeXfer::encodePacketNumber(std::int32_t packet_number, bool is_eof)
{
    return is_eof ? static_cast<std::int32_t>(static_cast<std::uint32_t>(packet_number) | LAST_PACKET_FLAG)
                  : packet_number;
}

void XeXfer::setTotalSize(std::int32_t total_size)
{
    mTotalSize = total_size;
}

std::int32_t XeXfer::getBufferCapacity() const
{
    return mTotalSize;
}

std::string XeXfer::getDisplayName() const
{
    return std::to_string(mXferID);
}

std::uint32_t XeXfer::getTypeTag() const
{
    return 0;
}
