#pragma once

// Reads a byte array as a stream of bits, most significant bit of each byte
// first, as the compressed land and wind patches are sent.

#include <cstddef>
#include <cstdint>

class XeBitPack
{
public:
    // The data is not copied and must outlive the reader.
    XeBitPack(const std::uint8_t* data, std::size_t size);

    // Reads count bits into out in chunks of 8 (the last chunk holds what is
    // left), each chunk right-aligned in its own byte, first chunk in out[0]:
    // a read of up to 32 bits gives a little-endian integer. out must hold
    // (count + 7) / 8 bytes. The data is never read past its end: bits beyond
    // it read as 0 and the result is false.
    bool bitUnpack(std::uint8_t* out, std::int32_t count);

    // True once any read has run past the end of the data.
    bool hasOverrun() const { return mOverrun; }

private:
    const std::uint8_t* mBuffer;
    std::size_t mBufferSize;
    std::size_t mLoad = 0;          // index of the next byte to fetch
    std::uint8_t mLoadBits = 0;     // the current byte, next unread bit on top
    std::int32_t mUnpackedBits = 0; // unread bits left in mLoadBits
    bool mOverrun = false;
};
