#pragma once

// A standard character stream over one channel pair of an XeBufferArray:
// reads come from the pair's input channel and give each segment back to the
// array once it has been read; writes go to new segments on the output
// channel. The stream buffer holds the pair and the array (not owned, may be
// null: then every read is end of file and every write fails). Each
// operation holds the array's mutex, when it has one, while it touches the
// array.

#include "xebuffer.h"

#include <iostream>
#include <streambuf>

class XeBufferStreamBuf : public std::streambuf
{
public:
    XeBufferStreamBuf(const XeChannelPair& channels, XeBufferArray* buffer)
        : mChannels(channels), mBuffer(buffer)
    {
    }
    XeBufferStreamBuf(const XeBufferStreamBuf&) = delete;
    XeBufferStreamBuf& operator=(const XeBufferStreamBuf&) = delete;

    // Gives back the unwritten tail of the last output segment.
    ~XeBufferStreamBuf() override;

    const XeChannelPair& getChannels() const { return mChannels; }
    XeBufferArray* getBufferArray() const { return mBuffer; }

    // The size of the segments writing asks the array for.
    static constexpr std::int32_t OUTPUT_SEGMENT_SIZE = 4096;

protected:
    // The next byte of the input channel (0 to 255) or end of file; the
    // segment read before it is erased from the array.
    int_type underflow() override;
    // Starts a new output segment holding c; end of file when there is no
    // array or it has no room. End of file as c flushes (sync).
    int_type overflow(int_type c = traits_type::eof()) override;
    // Erases the unwritten tail of the last output segment: 0, or -1 when
    // there is no array or it no longer holds the last byte written.
    int sync() override;
    // Moves the get and/or put position within its channel. The position
    // returned is the count of the channel's bytes before the new position
    // that the array still holds.
    pos_type seekoff(off_type off, std::ios_base::seekdir way,
                     std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;

    XeChannelPair mChannels;
    XeBufferArray* mBuffer;
};

class XeBufferStream : public std::iostream
{
public:
    XeBufferStream(const XeChannelPair& channels, XeBufferArray* buffer);
    ~XeBufferStream() override = default;
    XeBufferStream(const XeBufferStream&) = delete;
    XeBufferStream& operator=(const XeBufferStream&) = delete;

    XeBufferStreamBuf* getStreamBuf() { return &mStreamBuf; }

private:
    XeBufferStreamBuf mStreamBuf;
};
