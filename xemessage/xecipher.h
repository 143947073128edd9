#pragma once

// A symmetric transformation of byte strings. Implementations report bad
// arguments only by returning 0 bytes written.

#include <cstdint>

class XeCipher
{
public:
    virtual ~XeCipher() = default;
    // The number of bytes written to dst.
    virtual std::uint32_t encrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                  std::uint32_t dst_len) = 0;
    virtual std::uint32_t decrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                  std::uint32_t dst_len) = 0;
    // The destination size a source of this length needs.
    virtual std::uint32_t requiredEncryptionSpace(std::uint32_t src_len) const = 0;
};
