#pragma once

// A standard character stream over one channel pair of an XeBufferArray:
// reads come from the pair's input channel, writes go to its output
// channel. The stream buffer holds the pair and the array (not owned); its
// reading and writing over the segments come with the stream buffer's own
// operations, and until then it behaves as the standard buffer (end of file
// on reading, failure on writing).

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

    const XeChannelPair& getChannels() const { return mChannels; }
    XeBufferArray* getBufferArray() const { return mBuffer; }

protected:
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
