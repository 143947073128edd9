#include "xebufferstream.h"

XeBufferStream::XeBufferStream(const XeChannelPair& channels, XeBufferArray* buffer)
    : std::iostream(nullptr), mStreamBuf(channels, buffer)
{
    rdbuf(&mStreamBuf);
}
