#pragma once

// The line-oriented text form of a record: one field per line, optionally
// preceded by the field's name and a tab. The text is always followed by a
// zero byte; the buffer's last byte is kept for it.

#include "xedatapacker.h"

#include <cstdint>
#include <functional>
#include <string>

class XeDataPackerAsciiBuffer : public XeDataPacker
{
public:
    // A value line holds at most this many characters when read.
    static constexpr std::int32_t MAX_VALUE_LENGTH = 511;

    XeDataPackerAsciiBuffer(char* bufferp, std::int32_t size);

    void setIncludeNames(bool b) { mIncludeNames = b; }
    bool getIncludeNames() const { return mIncludeNames; }

    void reset() override;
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

    // The text and its terminating zero.
    std::int32_t getCurrentSize() const { return static_cast<std::int32_t>(mCurBufferp - mBufferp) + 1; }
    std::int32_t getBufferSize() const { return mBufferSize; }

private:
    // Room left for text, the reserved terminating zero excluded.
    std::int32_t room() const { return mBufferSize - getCurrentSize(); }
    void writeIndentedName(const char* name);
    // Formats one value at the cursor (or measures it); on truncation logs
    // the warning and moves to the reserved last byte. True when it fit.
    bool writeField(const char* warning, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // Moves the cursor by n characters (capped at the room, with the
    // warning when capped); true when it was not capped.
    bool advance(std::int64_t n, const char* warning);
    // Reads the next line's value text (checking the name when names are
    // included) into value; false on a name mismatch or at the buffer's end.
    bool getValueStr(const char* name, char* value, std::int32_t value_size);
    // Reads the value text and hands it to the parser; false when there was
    // none to read.
    bool scanValue(const char* name, const std::function<void(const char*)>& parse);

    char* mBufferp;
    char* mCurBufferp;
    std::int32_t mBufferSize;
    bool mIncludeNames = false;
};
