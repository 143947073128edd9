#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

class XeSD;

// The 16-byte id of a legacy (normal and specular) material of a face.
//
// The bytes are also read as four 32-bit little-endian unsigned words; the
// order and the text form go by those words, so the text differs from the
// UUID text of the same bytes. The all-zero id means "no material".
class XeMaterialID
{
public:
    static constexpr std::size_t MATERIAL_ID_SIZE = 16;

    XeMaterialID() = default;
    // The first 16 bytes of a binary value; missing bytes (a shorter binary,
    // or a value of any other kind) read as zero.
    explicit XeMaterialID(const XeSD& binary);
    // The first 16 bytes of the buffer; the rest is zero when it is shorter.
    XeMaterialID(const void* data, std::size_t size);

    const std::uint8_t* get() const { return mID; }
    // Word i is bytes 4i..4i+3, least significant first.
    std::uint32_t word(int index) const;

    bool isNull() const;
    void clear();

    bool operator==(const XeMaterialID& other) const;
    bool operator!=(const XeMaterialID& other) const { return !(*this == other); }
    // Word 0 first, each compared unsigned.
    bool operator<(const XeMaterialID& other) const;

    // "%08x-%08x-%08x-%08x" of the four words.
    std::string toText() const;
    // A binary value of the 16 bytes.
    XeSD toSD() const;

    static const XeMaterialID null;

private:
    std::uint8_t mID[MATERIAL_ID_SIZE] = {};
};

std::ostream& operator<<(std::ostream& s, const XeMaterialID& id);
