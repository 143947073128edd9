#pragma once

// Obscures byte strings with a repeating key. This hides values from casual
// reading only; it is no protection against anyone who knows the key.
// Encrypting and decrypting are the same operation; the key position carries
// over from one call to the next, so a fresh cipher is needed for each value
// that must start at the first key byte.

#include "xecipher.h"

#include <cstdint>
#include <vector>

class XeXORCipher : public XeCipher
{
public:
    // Without key bytes (null or length 0) the cipher writes nothing.
    XeXORCipher(const std::uint8_t* key, std::uint32_t key_len);

    // Writes src_len bytes. Returns 0 with nothing written, and the key
    // position unchanged, on a null pointer, an empty source, a destination
    // shorter than the source or no key.
    std::uint32_t encrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                          std::uint32_t dst_len) override;
    std::uint32_t decrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                          std::uint32_t dst_len) override;
    std::uint32_t requiredEncryptionSpace(std::uint32_t src_len) const override { return src_len; }

private:
    std::vector<std::uint8_t> mKey;
    std::size_t mPosition = 0; // the next key byte to use
};
