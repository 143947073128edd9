#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "qdxxhash.h"
#include "xeuuid.h"

// The fields of a record laid out as little-endian bytes in a fixed order and
// digested as one 128-bit hash: the batching keys of materials, equal for
// equal values whatever the padding of the record.
class XeHashBlock
{
public:
    explicit XeHashBlock(std::size_t expected_size) { mBytes.reserve(expected_size); }

    void addU8(std::uint8_t value) { mBytes.push_back(value); }
    void addU32(std::uint32_t value) { addLittleEndian(value, 4); }
    void addU64(std::uint64_t value) { addLittleEndian(value, 8); }
    void addF32(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        addU32(bits);
    }
    void addUUID(const XeUUID& id) { mBytes.insert(mBytes.end(), id.mData, id.mData + XeUUID::UUID_BYTES); }

    std::size_t size() const { return mBytes.size(); }
    XeUUID digest() const { return QDXXH128::digest(mBytes.data(), mBytes.size()); }

    // The little-endian 64-bit value of 8 bytes.
    static std::uint64_t readU64(const unsigned char* bytes)
    {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
        {
            value = (value << 8) | bytes[i];
        }
        return value;
    }

private:
    void addLittleEndian(std::uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
        {
            mBytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }

    std::vector<std::uint8_t> mBytes;
};
