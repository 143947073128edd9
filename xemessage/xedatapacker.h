#pragma once

// Writes a structured record into a flat buffer one typed field at a time,
// and reads it back: object, particle, gesture and animation data travel
// this way. A packer never grows its buffer; running over the end is
// reported, never written past. With writing disabled every pack only
// advances the cursor, so that the current size afterwards is the size the
// record needs.

#include <cstdint>
#include <limits>
#include <string>

class XeColor4;
class XeColor4U;
class XeUUID;
class XeVector2;
class XeVector3;
class XeVector4;

class XeDataPacker
{
public:
    // A capacity that does not limit an unpack.
    static constexpr std::int32_t UNBOUNDED = std::numeric_limits<std::int32_t>::max();

    virtual ~XeDataPacker() = default;

    // Back to the start; writing is enabled when there is a buffer.
    virtual void reset();
    virtual void dumpBufferToLog();
    virtual bool hasNext() const = 0;

    virtual bool packString(const std::string& value, const char* name) = 0;
    virtual bool unpackString(std::string& value, const char* name) = 0;
    virtual bool packBinaryData(const std::uint8_t* value, std::int32_t size, const char* name) = 0;
    // The count comes from the data; the destination must hold it. Readers
    // of outside data use the form with the destination's capacity, which
    // fails when the stored count exceeds it.
    virtual bool unpackBinaryData(std::uint8_t* value, std::int32_t& size, const char* name) = 0;
    virtual bool packBinaryDataFixed(const std::uint8_t* value, std::int32_t size, const char* name) = 0;
    virtual bool unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size, const char* name) = 0;
    virtual bool packU8(std::uint8_t value, const char* name) = 0;
    virtual bool unpackU8(std::uint8_t& value, const char* name) = 0;
    virtual bool packU16(std::uint16_t value, const char* name) = 0;
    virtual bool unpackU16(std::uint16_t& value, const char* name) = 0;
    virtual bool packS16(std::int16_t value, const char* name) = 0;
    virtual bool unpackS16(std::int16_t& value, const char* name) = 0;
    virtual bool packU32(std::uint32_t value, const char* name) = 0;
    virtual bool unpackU32(std::uint32_t& value, const char* name) = 0;
    virtual bool packS32(std::int32_t value, const char* name) = 0;
    virtual bool unpackS32(std::int32_t& value, const char* name) = 0;
    virtual bool packF32(float value, const char* name) = 0;
    virtual bool unpackF32(float& value, const char* name) = 0;
    virtual bool packColor4(const XeColor4& value, const char* name) = 0;
    virtual bool unpackColor4(XeColor4& value, const char* name) = 0;
    virtual bool packColor4U(const XeColor4U& value, const char* name) = 0;
    virtual bool unpackColor4U(XeColor4U& value, const char* name) = 0;
    virtual bool packVector2(const XeVector2& value, const char* name) = 0;
    virtual bool unpackVector2(XeVector2& value, const char* name) = 0;
    virtual bool packVector3(const XeVector3& value, const char* name) = 0;
    virtual bool unpackVector3(XeVector3& value, const char* name) = 0;
    virtual bool packVector4(const XeVector4& value, const char* name) = 0;
    virtual bool unpackVector4(XeVector4& value, const char* name) = 0;
    virtual bool packUUID(const XeUUID& value, const char* name) = 0;
    virtual bool unpackUUID(XeUUID& value, const char* name) = 0;

    // The bounded forms: fail when the count is above the capacity.
    virtual bool unpackBinaryData(std::uint8_t* value, std::int32_t& size, const char* name,
                                  std::int32_t capacity) = 0;
    virtual bool unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size, const char* name,
                                       std::int32_t capacity) = 0;

    // A fixed-point number of the given integer and fraction bits (and a
    // sign bit when signed), read through the unsigned unpacks.
    bool unpackFixed(float& value, const char* name, bool is_signed, std::uint32_t int_bits,
                     std::uint32_t frac_bits);

    std::uint32_t getPassFlags() const { return mPassFlags; }
    void setPassFlags(std::uint32_t flags) { mPassFlags = flags; }

protected:
    XeDataPacker() = default;

    std::uint32_t mPassFlags = 0;
    bool mWriteEnabled = false;
};
