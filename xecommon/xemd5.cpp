#include "xemd5.h"

#include <cstdio>
#include <cstring>
#include <iostream>

namespace
{
constexpr uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Per-step shift amounts of the four rounds.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// floor(abs(sin(i + 1)) * 2^32), the additive constants of the 64 steps.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr unsigned char kPadding[64] = {0x80};

inline uint32_t rotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}
} // namespace

XeMD5::XeMD5()
{
    std::memcpy(mState, kInitialState, sizeof(mState));
}

XeMD5::XeMD5(const char* text) : XeMD5()
{
    const size_t length = text ? std::strlen(text) : 0;
    update(reinterpret_cast<const unsigned char*>(text), length);
    finalize();
}

void XeMD5::update(const unsigned char* input, size_t length)
{
    if (mFinalized)
    {
        std::cerr << "XeMD5::update:  Can't update a finalized digest!" << std::endl;
        return;
    }
    if (!input || length == 0)
    {
        std::cerr << "XeMD5::update:  Invalid input!" << std::endl;
        return;
    }

    size_t index = static_cast<size_t>((mCount >> 3) & 0x3f);
    mCount += static_cast<uint64_t>(length) << 3;

    size_t consumed = 0;
    const size_t room = 64 - index;
    if (length >= room)
    {
        std::memcpy(mBuffer + index, input, room);
        transform(mBuffer);
        for (consumed = room; consumed + 64 <= length; consumed += 64)
        {
            transform(input + consumed);
        }
        index = 0;
    }
    std::memcpy(mBuffer + index, input + consumed, length - consumed);
}

void XeMD5::update(const std::string& input)
{
    update(reinterpret_cast<const unsigned char*>(input.data()), input.size());
}

void XeMD5::finalize()
{
    if (mFinalized)
    {
        std::cerr << "XeMD5::finalize:  Already finalized this digest!" << std::endl;
        return;
    }

    unsigned char bits[8];
    for (int i = 0; i < 8; ++i)
    {
        bits[i] = static_cast<unsigned char>(mCount >> (8 * i));
    }

    const size_t index = static_cast<size_t>((mCount >> 3) & 0x3f);
    const size_t pad = index < 56 ? 56 - index : 120 - index;
    update(kPadding, pad);
    update(bits, 8);

    for (int i = 0; i < 4; ++i)
    {
        for (int b = 0; b < 4; ++b)
        {
            mDigest[4 * i + b] = static_cast<unsigned char>(mState[i] >> (8 * b));
        }
    }

    std::memset(mBuffer, 0, sizeof(mBuffer));
    mFinalized = true;
}

void XeMD5::raw_digest(unsigned char* out) const
{
    if (!mFinalized)
    {
        std::cerr << "XeMD5::raw_digest:  Can't get digest if you haven't "
                  << "finalized the digest!" << std::endl;
        out[0] = 0;
        return;
    }
    std::memcpy(out, mDigest, sizeof(mDigest));
}

void XeMD5::hex_digest(char* out) const
{
    if (!mFinalized)
    {
        std::cerr << "XeMD5::hex_digest:  Can't get digest if you haven't "
                  << "finalized the digest!" << std::endl;
        out[0] = 0;
        return;
    }
    for (int i = 0; i < 16; ++i)
    {
        std::snprintf(out + 2 * i, 3, "%02x", mDigest[i]);
    }
    out[32] = 0;
}

void XeMD5::transform(const unsigned char block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
    {
        x[i] = static_cast<uint32_t>(block[4 * i]) | (static_cast<uint32_t>(block[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(block[4 * i + 2]) << 16) |
               (static_cast<uint32_t>(block[4 * i + 3]) << 24);
    }

    uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];
    for (int step = 0; step < 64; ++step)
    {
        const int round = step / 16;
        uint32_t f;
        int word;
        switch (round)
        {
        case 0:
            f = (b & c) | (~b & d);
            word = step;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            word = (5 * step + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            word = (3 * step + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            word = (7 * step) % 16;
            break;
        }
        const uint32_t rotated = b + rotateLeft(a + f + x[word] + kSine[step], kShift[round][step % 4]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }

    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}
