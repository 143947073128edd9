#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// CRC-32 of IEEE 802.3 (the value zlib's crc32 gives), fed in pieces.
class XeCRC
{
public:
    XeCRC() = default;

    void update(const unsigned char* buffer, std::size_t length);
    // Adds the bytes of the whole file; a missing or empty file adds nothing.
    void update(const std::string& filename);

    std::uint32_t getCRC() const { return ~mCurrent; }

private:
    std::uint32_t mCurrent = 0xFFFFFFFFu;
};
