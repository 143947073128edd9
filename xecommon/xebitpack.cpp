#include "xebitpack.h"

XeBitPack::XeBitPack(const std::uint8_t* data, std::size_t size)
    : mBuffer(data), mBufferSize(data ? size : 0)
{
}

bool XeBitPack::bitUnpack(std::uint8_t* out, std::int32_t count)
{
    bool complete = true;
    while (count > 0)
    {
        const std::int32_t chunk = count < 8 ? count : 8;
        std::uint8_t value = 0;
        for (std::int32_t i = 0; i < chunk; ++i)
        {
            if (mUnpackedBits == 0 && mLoad < mBufferSize)
            {
                mLoadBits = mBuffer[mLoad++];
                mUnpackedBits = 8;
            }
            std::uint8_t bit = 0;
            if (mUnpackedBits > 0)
            {
                bit = static_cast<std::uint8_t>(mLoadBits >> 7);
                mLoadBits = static_cast<std::uint8_t>(mLoadBits << 1);
                --mUnpackedBits;
            }
            else
            {
                mOverrun = true;
                complete = false;
            }
            value = static_cast<std::uint8_t>((value << 1) | bit);
        }
        *out++ = value;
        count -= chunk;
    }
    return complete;
}
