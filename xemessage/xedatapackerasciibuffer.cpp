#include "xedatapackerasciibuffer.h"

#include "xecolor4.h"
#include "xecolor4u.h"
#include "xeerror.h"
#include "xeuuid.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector4.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
// What a UUID line is counted as while measuring (an upper bound).
constexpr std::int64_t MEASURED_UUID_LENGTH = 65;
// Each value text is read into an area of this size.
constexpr std::int32_t VALUE_AREA = XeDataPackerAsciiBuffer::MAX_VALUE_LENGTH + 1;
} // namespace

XeDataPackerAsciiBuffer::XeDataPackerAsciiBuffer(char* bufferp, std::int32_t size)
    : mBufferp(bufferp), mCurBufferp(bufferp), mBufferSize(size)
{
    mWriteEnabled = true;
}

void XeDataPackerAsciiBuffer::reset()
{
    mCurBufferp = mBufferp;
    mWriteEnabled = mBufferp != nullptr;
}

bool XeDataPackerAsciiBuffer::advance(std::int64_t n, const char* warning)
{
    const std::int32_t left = std::max<std::int32_t>(room(), 0);
    if (n < 0 || n > left)
    {
        if (warning)
        {
            XE_WARNS() << warning;
        }
        mCurBufferp += left;
        return false;
    }
    mCurBufferp += n;
    return true;
}

bool XeDataPackerAsciiBuffer::writeField(const char* warning, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = 0;
    const std::int32_t limit = room() + 1; // the text and its zero
    if (mWriteEnabled && limit > 0)
    {
        n = std::vsnprintf(mCurBufferp, static_cast<std::size_t>(limit), format, args);
    }
    else
    {
        char scratch[128];
        n = std::vsnprintf(scratch, sizeof(scratch), format, args);
    }
    va_end(args);
    return advance(n, warning);
}

void XeDataPackerAsciiBuffer::writeIndentedName(const char* name)
{
    if (mIncludeNames)
    {
        writeField("XeDataPackerAsciiBuffer::writeIndentedName: truncated: ", "%s\t", name);
    }
}

bool XeDataPackerAsciiBuffer::packString(const std::string& value, const char* name)
{
    writeIndentedName(name);
    if (!mWriteEnabled)
    {
        if (!advance(static_cast<std::int64_t>(value.size()) + 1, nullptr))
        {
            XE_WARNS() << "XeDataPackerAsciiBuffer::packString: string truncated: " << value;
        }
        return true;
    }
    if (!writeField(nullptr, "%s\n", value.c_str()))
    {
        XE_WARNS() << "XeDataPackerAsciiBuffer::packString: string truncated: " << value;
    }
    return true;
}

bool XeDataPackerAsciiBuffer::packBinaryData(const std::uint8_t* value, std::int32_t size,
                                             const char* name)
{
    writeIndentedName(name);
    if (!mWriteEnabled)
    {
        advance(11 + 3 * static_cast<std::int64_t>(std::max(size, 0)) + 1, nullptr);
        return true;
    }
    if (!writeField(nullptr, "%010d ", size))
    {
        XE_WARNS() << "XeDataPackerAsciiBuffer::packBinaryData: number truncated: " << size;
    }
    for (std::int32_t i = 0; i < size; ++i)
    {
        if (!writeField("XeDataPackerAsciiBuffer::packBinaryData: data truncated: ", "%02x ",
                        value[i]))
        {
            return true;
        }
    }
    writeField("XeDataPackerAsciiBuffer::packBinaryData: newline truncated: ", "\n");
    return true;
}

bool XeDataPackerAsciiBuffer::packBinaryDataFixed(const std::uint8_t* value, std::int32_t size,
                                                  const char* name)
{
    writeIndentedName(name);
    if (!mWriteEnabled)
    {
        advance(3 * static_cast<std::int64_t>(std::max(size, 0)) + 1, nullptr);
        return true;
    }
    for (std::int32_t i = 0; i < size; ++i)
    {
        if (!writeField("XeDataPackerAsciiBuffer::packBinaryDataFixed: data truncated: ", "%02x ",
                        value[i]))
        {
            return true;
        }
    }
    writeField("XeDataPackerAsciiBuffer::packBinaryDataFixed: newline truncated: ", "\n");
    return true;
}

bool XeDataPackerAsciiBuffer::packU8(std::uint8_t value, const char* name)
{
    writeIndentedName(name);
    writeField("XeDataPackerAsciiBuffer::packU8: val truncated: ", "%d\n", value);
    return true;
}

bool XeDataPackerAsciiBuffer::packU16(std::uint16_t value, const char* name)
{
    writeIndentedName(name);
    writeField("XeDataPackerAsciiBuffer::packU16: val truncated: ", "%d\n", value);
    return true;
}

bool XeDataPackerAsciiBuffer::packS16(std::int16_t value, const char* name)
{
    writeIndentedName(name);
    writeField("XeDataPackerAsciiBuffer::packS16: val truncated: ", "%d\n", value);
    return true;
}

bool XeDataPackerAsciiBuffer::packU32(std::uint32_t value, const char* name)
{
    writeIndentedName(name);
    writeField("XeDataPackerAsciiBuffer::packU32: val truncated: ", "%u\n", value);
    return true;
}

bool XeDataPackerAsciiBuffer::packS32(std::int32_t value, const char* name)
{
    writeIndentedName(name);
    writeField("XeDataPackerAsciiBuffer::packS32: val truncated: ", "%d\n", value);
    return true;
}

bool XeDataPackerAsciiBuffer::packF32(float value, const char* name)
{
    writeIndentedName(name);
    writeField("XeDataPackerAsciiBuffer::packF32: val truncated: ", "%f\n",
               static_cast<double>(value));
    return true;
}

bool XeDataPackerAsciiBuffer::packColor4(const XeColor4& value, const char* name)
{
    writeIndentedName(name);
    writeField("XeDataPackerAsciiBuffer::packColor4: truncated: ", "%f %f %f %f\n",
               static_cast<double>(value.r), static_cast<double>(value.g),
               static_cast<double>(value.b), static_cast<double>(value.a));
    return true;
}

bool XeDataPackerAsciiBuffer::packColor4U(const XeColor4U& value, const char* name)
{
    writeIndentedName(name);
    writeField("XeDataPackerAsciiBuffer::packColor4U: truncated: ", "%d %d %d %d\n", value.r,
               value.g, value.b, value.a);
    return true;
}

bool XeDataPackerAsciiBuffer::packVector2(const XeVector2& value, const char* name)
{
    writeIndentedName(name);
    writeField("XeDataPackerAsciiBuffer::packVector2: truncated: ", "%f %f\n",
               static_cast<double>(value.x), static_cast<double>(value.y));
    return true;
}

bool XeDataPackerAsciiBuffer::packVector3(const XeVector3& value, const char* name)
{
    writeIndentedName(name);
    writeField("XeDataPackerAsciiBuffer::packVector3: truncated: ", "%f %f %f\n",
               static_cast<double>(value.x), static_cast<double>(value.y),
               static_cast<double>(value.z));
    return true;
}

bool XeDataPackerAsciiBuffer::packVector4(const XeVector4& value, const char* name)
{
    writeIndentedName(name);
    writeField("XeDataPackerAsciiBuffer::packVector4: truncated: ", "%f %f %f %f\n",
               static_cast<double>(value.x), static_cast<double>(value.y),
               static_cast<double>(value.z), static_cast<double>(value.w));
    return true;
}

bool XeDataPackerAsciiBuffer::packUUID(const XeUUID& value, const char* name)
{
    writeIndentedName(name);
    if (!mWriteEnabled)
    {
        if (!advance(MEASURED_UUID_LENGTH, nullptr))
        {
            XE_WARNS() << "XeDataPackerAsciiBuffer::packUUID: truncated: ";
            return false;
        }
        return true;
    }
    return writeField("XeDataPackerAsciiBuffer::packUUID: truncated: ", "%s\n",
                      value.str().c_str());
}

bool XeDataPackerAsciiBuffer::scanValue(const char* name,
                                        const std::function<void(const char*)>& parse)
{
    char valuestr[VALUE_AREA];
    if (!getValueStr(name, valuestr, VALUE_AREA))
    {
        return false;
    }
    parse(valuestr);
    return true;
}

bool XeDataPackerAsciiBuffer::getValueStr(const char* name, char* value, std::int32_t value_size)
{
    // Every read stays inside the buffer: the text need not end in a zero.
    const std::int64_t remaining = mBufferSize - (mCurBufferp - mBufferp);
    if (remaining <= 0 || mBufferp == nullptr)
    {
        return false;
    }
    std::int64_t length = 0;
    while (length < remaining && mCurBufferp[length] != '\n' && mCurBufferp[length] != 0)
    {
        ++length;
    }
    const std::int64_t taken = std::min<std::int64_t>(length, MAX_VALUE_LENGTH);
    std::string line(mCurBufferp, static_cast<std::size_t>(taken));
    mCurBufferp += std::min<std::int64_t>(taken + 1, remaining);

    std::string text = line;
    if (mIncludeNames)
    {
        std::size_t at = 0;
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
        {
            ++at;
        }
        std::size_t keyword_end = at;
        while (keyword_end < line.size() && !std::isspace(static_cast<unsigned char>(line[keyword_end])))
        {
            ++keyword_end;
        }
        const std::string keyword = line.substr(at, keyword_end - at);
        std::size_t value_start = keyword_end;
        while (value_start < line.size() && std::isspace(static_cast<unsigned char>(line[value_start])))
        {
            ++value_start;
        }
        text = line.substr(value_start);
        if (keyword != name)
        {
            XE_WARNS() << "Data packer expecting keyword of type " << name << ", got " << keyword
                       << " instead!";
            return false;
        }
    }
    const std::size_t copy = std::min<std::size_t>(text.size(), static_cast<std::size_t>(value_size - 1));
    std::memcpy(value, text.data(), copy);
    value[copy] = 0;
    return true;
}

bool XeDataPackerAsciiBuffer::unpackString(std::string& value, const char* name)
{
    return scanValue(name, [&](const char* text) { value = text; });
}

bool XeDataPackerAsciiBuffer::unpackBinaryData(std::uint8_t* value, std::int32_t& size,
                                               const char* name)
{
    return unpackBinaryData(value, size, name, UNBOUNDED);
}

bool XeDataPackerAsciiBuffer::unpackBinaryData(std::uint8_t* value, std::int32_t& size,
                                               const char* name, std::int32_t capacity)
{
    char valuestr[VALUE_AREA];
    if (!getValueStr(name, valuestr, VALUE_AREA))
    {
        return false;
    }
    int count = 0;
    if (std::sscanf(valuestr, "%010d", &count) != 1 || count < 0 || count > capacity)
    {
        return false;
    }
    // Byte i stands at character 11 + 3i; the value text must hold them all.
    const std::int64_t needed = count == 0 ? 0 : 11 + 3 * static_cast<std::int64_t>(count - 1) + 2;
    if (needed > static_cast<std::int64_t>(std::strlen(valuestr)))
    {
        return false;
    }
    size = count;
    for (int i = 0; i < count; ++i)
    {
        unsigned int byte = 0;
        std::sscanf(valuestr + 11 + 3 * i, "%02x", &byte);
        value[i] = static_cast<std::uint8_t>(byte);
    }
    return true;
}

bool XeDataPackerAsciiBuffer::unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size,
                                                    const char* name)
{
    return unpackBinaryDataFixed(value, size, name, UNBOUNDED);
}

bool XeDataPackerAsciiBuffer::unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size,
                                                    const char* name, std::int32_t capacity)
{
    char valuestr[VALUE_AREA];
    if (!getValueStr(name, valuestr, VALUE_AREA))
    {
        return false;
    }
    const std::int64_t needed = size <= 0 ? 0 : 3 * static_cast<std::int64_t>(size - 1) + 2;
    if (size < 0 || size > capacity || needed > static_cast<std::int64_t>(std::strlen(valuestr)))
    {
        return false;
    }
    for (std::int32_t i = 0; i < size; ++i)
    {
        unsigned int byte = 0;
        std::sscanf(valuestr + 3 * i, "%02x", &byte);
        value[i] = static_cast<std::uint8_t>(byte);
    }
    return true;
}

// A value that does not parse leaves the destination as it was.
bool XeDataPackerAsciiBuffer::unpackU8(std::uint8_t& value, const char* name)
{
    int v = 0;
    return scanValue(name, [&](const char* text) {
        if (std::sscanf(text, "%d", &v) == 1)
        {
            value = static_cast<std::uint8_t>(v);
        }
    });
}

bool XeDataPackerAsciiBuffer::unpackU16(std::uint16_t& value, const char* name)
{
    int v = 0;
    return scanValue(name, [&](const char* text) {
        if (std::sscanf(text, "%d", &v) == 1)
        {
            value = static_cast<std::uint16_t>(v);
        }
    });
}

bool XeDataPackerAsciiBuffer::unpackS16(std::int16_t& value, const char* name)
{
    auto bits = static_cast<std::uint16_t>(value);
    if (!unpackU16(bits, name))
    {
        return false;
    }
    value = static_cast<std::int16_t>(bits);
    return true;
}

bool XeDataPackerAsciiBuffer::unpackU32(std::uint32_t& value, const char* name)
{
    return scanValue(name, [&](const char* text) { std::sscanf(text, "%u", &value); });
}

bool XeDataPackerAsciiBuffer::unpackS32(std::int32_t& value, const char* name)
{
    return scanValue(name, [&](const char* text) { std::sscanf(text, "%d", &value); });
}

bool XeDataPackerAsciiBuffer::unpackF32(float& value, const char* name)
{
    return scanValue(name, [&](const char* text) { std::sscanf(text, "%f", &value); });
}

bool XeDataPackerAsciiBuffer::unpackColor4(XeColor4& value, const char* name)
{
    XeVector4 v(value.r, value.g, value.b, value.a);
    if (!unpackVector4(v, name))
    {
        return false;
    }
    value.set(v.x, v.y, v.z, v.w);
    return true;
}

bool XeDataPackerAsciiBuffer::unpackColor4U(XeColor4U& value, const char* name)
{
    int c[4] = {};
    return scanValue(name, [&](const char* text) {
        if (std::sscanf(text, "%d %d %d %d", &c[0], &c[1], &c[2], &c[3]) == 4)
        {
            value = XeColor4U(static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                              static_cast<std::uint8_t>(c[2]), static_cast<std::uint8_t>(c[3]));
        }
    });
}

bool XeDataPackerAsciiBuffer::unpackVector2(XeVector2& value, const char* name)
{
    float v[2] = {};
    return scanValue(name, [&](const char* text) {
        if (std::sscanf(text, "%f %f", &v[0], &v[1]) == 2)
        {
            value.x = v[0];
            value.y = v[1];
        }
    });
}

bool XeDataPackerAsciiBuffer::unpackVector3(XeVector3& value, const char* name)
{
    float v[3] = {};
    return scanValue(name, [&](const char* text) {
        if (std::sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]) == 3)
        {
            value.set(v[0], v[1], v[2]);
        }
    });
}

bool XeDataPackerAsciiBuffer::unpackVector4(XeVector4& value, const char* name)
{
    float v[4] = {};
    return scanValue(name, [&](const char* text) {
        if (std::sscanf(text, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 4)
        {
            value = XeVector4(v[0], v[1], v[2], v[3]);
        }
    });
}

bool XeDataPackerAsciiBuffer::unpackUUID(XeUUID& value, const char* name)
{
    char uuid_text[64] = {};
    return scanValue(name, [&](const char* text) {
        if (std::sscanf(text, "%63s", uuid_text) == 1)
        {
            value.set(uuid_text, true);
        }
    });
}
