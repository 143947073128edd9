#pragma once

// The compact binary form of a record: fields back to back, little-endian,
// with no names, tags or padding.

#include "xedatapacker.h"

#include <cstdint>
#include <memory>
#include <string>

class XeDataPackerBinaryBuffer : public XeDataPacker
{
public:
    // Packs into (or reads from) the caller's buffer, which it does not own.
    XeDataPackerBinaryBuffer(std::uint8_t* bufferp, std::int32_t size);
    // Measuring: packs only count their bytes.
    XeDataPackerBinaryBuffer();
    ~XeDataPackerBinaryBuffer() override;

    XeDataPackerBinaryBuffer(const XeDataPackerBinaryBuffer&) = delete;
    // Copies the other packer's whole buffer into this one's; fatal when this
    // buffer is smaller. Cursor, size and flags stay.
    XeDataPackerBinaryBuffer& operator=(const XeDataPackerBinaryBuffer& other);

    // Takes a buffer allocated with new[] and owns it until released.
    void attachBuffer(std::uint8_t* bufferp, std::int32_t size);
    void releaseBuffer();

    void reset() override;
    void dumpBufferToLog() override;
    bool hasNext() const override { return getCurrentSize() < getBufferSize(); }

    bool packString(const std::string& value, const char* name) override;
    bool unpackString(std::string& value, const char* name) override;
    bool packBinaryData(const std::uint8_t* value, std::int32_t size, const char* name) override;
    bool unpackBinaryData(std::uint8_t* value, std::int32_t& size, const char* name) override;
    bool unpackBinaryData(std::uint8_t* value, std::int32_t& size, const char* name,
                          std::int32_t capacity) override;
    bool packBinaryDataFixed(const std::uint8_t* value, std::int32_t size, const char* name) override;
    bool unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size, const char* name) override;
    bool unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size, const char* name,
                               std::int32_t capacity) override;
    bool packU8(std::uint8_t value, const char* name) override;
    bool unpackU8(std::uint8_t& value, const char* name) override;
    bool packU16(std::uint16_t value, const char* name) override;
    bool unpackU16(std::uint16_t& value, const char* name) override;
    bool packS16(std::int16_t value, const char* name) override;
    bool unpackS16(std::int16_t& value, const char* name) override;
    bool packU32(std::uint32_t value, const char* name) override;
    bool unpackU32(std::uint32_t& value, const char* name) override;
    bool packS32(std::int32_t value, const char* name) override;
    bool unpackS32(std::int32_t& value, const char* name) override;
    bool packF32(float value, const char* name) override;
    bool unpackF32(float& value, const char* name) override;
    bool packColor4(const XeColor4& value, const char* name) override;
    bool unpackColor4(XeColor4& value, const char* name) override;
    bool packColor4U(const XeColor4U& value, const char* name) override;
    bool unpackColor4U(XeColor4U& value, const char* name) override;
    bool packVector2(const XeVector2& value, const char* name) override;
    bool unpackVector2(XeVector2& value, const char* name) override;
    bool packVector3(const XeVector3& value, const char* name) override;
    bool unpackVector3(XeVector3& value, const char* name) override;
    bool packVector4(const XeVector4& value, const char* name) override;
    bool unpackVector4(XeVector4& value, const char* name) override;
    bool packUUID(const XeUUID& value, const char* name) override;
    bool unpackUUID(XeUUID& value, const char* name) override;

    // True (always, while measuring) when size more bytes fit; otherwise
    // warns twice and fails.
    bool verifyLength(std::int64_t data_size, const char* name);

    std::int32_t getCurrentSize() const { return static_cast<std::int32_t>(mCurBufferp - mBufferp); }
    std::int32_t getBufferSize() const { return mBufferSize; }
    const std::uint8_t* getBuffer() const { return mBufferp; }

private:
    // Checks, copies (when writing) and advances by size bytes.
    bool packBytes(const void* value, std::int32_t size, int type, const char* name);
    bool unpackBytes(void* value, std::int32_t size, int type, const char* name);

    std::uint8_t* mBufferp = nullptr;
    std::uint8_t* mCurBufferp = nullptr;
    std::int32_t mBufferSize = 0;
    std::unique_ptr<std::uint8_t[]> mAttached;
};
