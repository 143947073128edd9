#include "xebufferstream.h"

#include "xemutex.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>

namespace
{
char* asChars(std::uint8_t* bytes)
{
    return reinterpret_cast<char*>(bytes);
}

std::uint8_t* asBytes(char* chars)
{
    return reinterpret_cast<std::uint8_t*>(chars);
}

XeMutex* mutexOf(const XeBufferArray* buffer)
{
    return buffer ? buffer->getMutex() : nullptr;
}

// How many of the channel's bytes the array holds before the address.
std::streamoff channelOffset(const XeBufferArray& buffer, std::int32_t channel, const std::uint8_t* address)
{
    const std::less<const std::uint8_t*> before;
    std::streamoff offset = 0;
    for (const XeBufferSegment& segment : buffer.segments())
    {
        if (!segment.isOnChannel(channel))
        {
            continue;
        }
        if (!before(address, segment.data()) && before(address, segment.data() + segment.size()))
        {
            return offset + (address - segment.data());
        }
        offset += segment.size();
    }
    return offset;
}
} // namespace

XeBufferStreamBuf::~XeBufferStreamBuf()
{
    if (mBuffer)
    {
        XeBufferStreamBuf::sync();
    }
}

XeBufferStreamBuf::int_type XeBufferStreamBuf::underflow()
{
    XeMutexLock lock(mutexOf(mBuffer));
    if (!mBuffer)
    {
        return traits_type::eof();
    }
    XeBufferArray::segment_iterator_t iter = mBuffer->endSegment();
    if (!eback())
    {
        XeBufferSegment first;
        iter = mBuffer->segmentAfter(nullptr, first);
    }
    else
    {
        // Everything up to the get position has been read: give that
        // segment back and go on after it. The split leaves an empty rest
        // when the whole segment was read; that goes too, or every segment
        // read would leave an entry behind.
        const XeBufferArray::segment_iterator_t last = mBuffer->splitAfter(asBytes(gptr()) - 1);
        if (last != mBuffer->endSegment())
        {
            iter = std::next(last);
            mBuffer->eraseSegment(last);
            if (iter != mBuffer->endSegment() && iter->size() == 0)
            {
                iter = std::next(iter);
                mBuffer->eraseSegment(std::prev(iter));
            }
        }
    }
    const std::int32_t channel = mChannels.in();
    while (iter != mBuffer->endSegment() && (!iter->isOnChannel(channel) || iter->size() <= 0))
    {
        ++iter;
    }
    if (iter == mBuffer->endSegment())
    {
        // Forget the read position: its segment is gone, and once its block
        // is reused the address may name bytes not yet read. The next read
        // starts again from the array's first segment.
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    char* start = asChars(iter->data());
    setg(start, start, start + iter->size());
    return traits_type::to_int_type(*gptr());
}

XeBufferStreamBuf::int_type XeBufferStreamBuf::overflow(int_type c)
{
    XeMutexLock lock(mutexOf(mBuffer));
    if (!mBuffer)
    {
        return traits_type::eof();
    }
    if (traits_type::eq_int_type(c, traits_type::eof()))
    {
        return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    }
    const XeBufferArray::segment_iterator_t segment =
        mBuffer->makeSegment(mChannels.out(), OUTPUT_SEGMENT_SIZE);
    if (segment == mBuffer->endSegment())
    {
        return traits_type::eof();
    }
    char* start = asChars(segment->data());
    *start = traits_type::to_char_type(c);
    setp(start + 1, start + segment->size());
    return c;
}

int XeBufferStreamBuf::sync()
{
    XeMutexLock lock(mutexOf(mBuffer));
    if (!mBuffer)
    {
        return -1;
    }
    char* put = pptr();
    setp(nullptr, nullptr);
    if (!put)
    {
        return 0; // nothing written
    }
    // The put position is right after the last byte written, which is in
    // the current output segment (overflow stored its first byte).
    const XeBufferArray::segment_iterator_t written = mBuffer->splitAfter(asBytes(put) - 1);
    if (written == mBuffer->endSegment() || !written->isOnChannel(mChannels.out()))
    {
        return -1;
    }
    const XeBufferArray::segment_iterator_t tail = std::next(written);
    if (tail != mBuffer->endSegment())
    {
        mBuffer->eraseSegment(tail);
    }
    return 0;
}

XeBufferStreamBuf::pos_type XeBufferStreamBuf::seekoff(off_type off, std::ios_base::seekdir way,
                                                       std::ios_base::openmode which)
{
    const pos_type failed(off_type(-1));
    XeMutexLock lock(mutexOf(mBuffer));
    if (!mBuffer || (way == std::ios_base::beg && off < 0) || (way == std::ios_base::end && off > 0))
    {
        return failed;
    }
    const bool in = (which & std::ios_base::in) != 0;
    const bool out = (which & std::ios_base::out) != 0;
    if (!in && !out)
    {
        return failed;
    }
    // The segment holding the address off bytes from the start point,
    // counting only the channel's bytes.
    const auto locate = [&](std::int32_t channel, char* current, std::uint8_t*& address)
    {
        std::uint8_t* start = nullptr; // the channel's first byte
        if (way == std::ios_base::end)
        {
            start = XeBufferArray::endAddress();
        }
        else if (way == std::ios_base::cur)
        {
            start = asBytes(current);
        }
        if (off < std::numeric_limits<std::int32_t>::min() || off > std::numeric_limits<std::int32_t>::max())
        {
            return mBuffer->endSegment();
        }
        address = mBuffer->seek(channel, start, static_cast<std::int32_t>(off));
        const XeBufferArray::segment_iterator_t segment = mBuffer->getSegment(address);
        if (segment == mBuffer->endSegment() || !segment->isOnChannel(channel))
        {
            return mBuffer->endSegment();
        }
        return segment;
    };
    pos_type result = failed;
    if (in)
    {
        std::uint8_t* address = nullptr;
        const XeBufferArray::segment_iterator_t segment = locate(mChannels.in(), gptr(), address);
        if (segment == mBuffer->endSegment())
        {
            return failed;
        }
        setg(asChars(segment->data()), asChars(address), asChars(segment->data() + segment->size()));
        result = pos_type(channelOffset(*mBuffer, mChannels.in(), address));
    }
    if (out)
    {
        std::uint8_t* address = nullptr;
        const XeBufferArray::segment_iterator_t segment = locate(mChannels.out(), pptr(), address);
        if (segment == mBuffer->endSegment())
        {
            return failed;
        }
        setp(asChars(address), asChars(segment->data() + segment->size()));
        if (!in)
        {
            result = pos_type(channelOffset(*mBuffer, mChannels.out(), address));
        }
    }
    return result;
}

XeBufferStream::XeBufferStream(const XeChannelPair& channels, XeBufferArray* buffer)
    : std::iostream(nullptr), mStreamBuf(channels, buffer)
{
    rdbuf(&mStreamBuf);
}
