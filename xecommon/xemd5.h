#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// MD5 message digest (RFC 1321) over bytes fed in pieces.
//
// An object accumulates input until finalize(); from then on it only hands
// out the digest. There is no reset: a new digest needs a new object. Misuse
// (feeding a finalized digest, asking for a digest too early, ...) is reported
// on the standard error stream and leaves the object unchanged.
class XeMD5
{
public:
    XeMD5();
    // Digests the bytes of a zero-terminated string (without the terminator)
    // and finalizes at once.
    explicit XeMD5(const char* text);

    void update(const unsigned char* input, size_t length);
    void update(const std::string& input);
    void finalize();

    // Copies the 16 digest bytes into out; before finalize() only out[0] is
    // set, to 0.
    void raw_digest(unsigned char* out) const;
    // Writes 32 lowercase hex digits and a terminating zero into out (33
    // bytes); before finalize() out becomes the empty string.
    void hex_digest(char* out) const;

private:
    void transform(const unsigned char block[64]);

    uint32_t mState[4];
    uint64_t mCount = 0; // message length in bits, modulo 2^64
    unsigned char mBuffer[64] = {};
    unsigned char mDigest[16] = {};
    bool mFinalized = false;
};
