#include "xedatapackerbinarybuffer.h"

#include "xecolor4.h"
#include "xecolor4u.h"
#include "xeerror.h"
#include "xemessagetemplate.h"
#include "xeuuid.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector4.h"

#include <cstdio>
#include <cstring>
#include <string>

XeDataPackerBinaryBuffer::XeDataPackerBinaryBuffer(std::uint8_t* bufferp, std::int32_t size)
    : mBufferp(bufferp), mCurBufferp(bufferp), mBufferSize(size)
{
    mWriteEnabled = true;
}

XeDataPackerBinaryBuffer::XeDataPackerBinaryBuffer() = default;

// An attached buffer is owned: it goes with the packer rather than leak.
XeDataPackerBinaryBuffer::~XeDataPackerBinaryBuffer() = default;

XeDataPackerBinaryBuffer& XeDataPackerBinaryBuffer::operator=(const XeDataPackerBinaryBuffer& other)
{
    if (this == &other)
    {
        return *this;
    }
    if (mBufferSize < other.mBufferSize)
    {
        XE_ERRS() << "Trying to do an assignment with not enough room in the target.";
    }
    if (other.mBufferSize > 0)
    {
        std::memcpy(mBufferp, other.mBufferp, static_cast<std::size_t>(other.mBufferSize));
    }
    return *this;
}

void XeDataPackerBinaryBuffer::attachBuffer(std::uint8_t* bufferp, std::int32_t size)
{
    if (mAttached.get() != bufferp)
    {
        mAttached.reset(bufferp);
    }
    mBufferp = mCurBufferp = bufferp;
    mBufferSize = size;
    mWriteEnabled = true;
}

void XeDataPackerBinaryBuffer::releaseBuffer()
{
    mAttached.reset();
    mBufferp = mCurBufferp = nullptr;
    mBufferSize = 0;
    mWriteEnabled = false;
}

void XeDataPackerBinaryBuffer::reset()
{
    mCurBufferp = mBufferp;
    mWriteEnabled = mBufferp != nullptr;
}

bool XeDataPackerBinaryBuffer::verifyLength(std::int64_t data_size, const char* name)
{
    if (mWriteEnabled && getCurrentSize() > static_cast<std::int64_t>(mBufferSize) - data_size)
    {
        XE_WARNS() << "Buffer overflow in BinaryBuffer length verify, field name " << name << "!";
        XE_WARNS() << "Current pos: " << getCurrentSize() << " Buffer size: " << mBufferSize
                   << " Data size: " << data_size;
        return false;
    }
    return true;
}

bool XeDataPackerBinaryBuffer::packBytes(const void* value, std::int32_t size, int type,
                                         const char* name)
{
    if (!verifyLength(size, name))
    {
        return false;
    }
    if (mWriteEnabled && size > 0)
    {
        htolememcpy(mCurBufferp, value, static_cast<EMsgVariableType>(type),
                    static_cast<std::size_t>(size));
    }
    mCurBufferp += size;
    return true;
}

bool XeDataPackerBinaryBuffer::unpackBytes(void* value, std::int32_t size, int type,
                                           const char* name)
{
    if (!verifyLength(size, name))
    {
        return false;
    }
    if (size > 0)
    {
        htolememcpy(value, mCurBufferp, static_cast<EMsgVariableType>(type),
                    static_cast<std::size_t>(size));
    }
    mCurBufferp += size;
    return true;
}

bool XeDataPackerBinaryBuffer::packString(const std::string& value, const char* name)
{
    // The characters and their terminating zero.
    return packBytes(value.c_str(), static_cast<std::int32_t>(value.size()) + 1, MVT_VARIABLE, name);
}

bool XeDataPackerBinaryBuffer::unpackString(std::string& value, const char* name)
{
    const std::int32_t remaining = mBufferSize - getCurrentSize();
    std::int32_t length = 0;
    if (remaining > 0)
    {
        const void* zero = std::memchr(mCurBufferp, 0, static_cast<std::size_t>(remaining));
        length = zero ? static_cast<std::int32_t>(static_cast<const std::uint8_t*>(zero) - mCurBufferp)
                      : remaining;
    }
    if (!verifyLength(static_cast<std::int64_t>(length) + 1, name))
    {
        return false;
    }
    value.assign(reinterpret_cast<const char*>(mCurBufferp), static_cast<std::size_t>(length));
    mCurBufferp += length + 1;
    return true;
}

bool XeDataPackerBinaryBuffer::packBinaryData(const std::uint8_t* value, std::int32_t size,
                                              const char* name)
{
    if (size < 0 || !verifyLength(static_cast<std::int64_t>(size) + 4, name))
    {
        return false;
    }
    if (mWriteEnabled)
    {
        htolememcpy(mCurBufferp, &size, MVT_S32, 4);
        if (size > 0)
        {
            htolememcpy(mCurBufferp + 4, value, MVT_VARIABLE, static_cast<std::size_t>(size));
        }
    }
    mCurBufferp += 4 + size;
    return true;
}

bool XeDataPackerBinaryBuffer::unpackBinaryData(std::uint8_t* value, std::int32_t& size,
                                                const char* name)
{
    return unpackBinaryData(value, size, name, UNBOUNDED);
}

bool XeDataPackerBinaryBuffer::unpackBinaryData(std::uint8_t* value, std::int32_t& size,
                                                const char* name, std::int32_t capacity)
{
    if (!verifyLength(4, name))
    {
        XE_WARNS() << "XeDataPackerBinaryBuffer::unpackBinaryData would unpack invalid data, aborting!";
        return false;
    }
    htolememcpy(&size, mCurBufferp, MVT_S32, 4);
    if (size < 0)
    {
        XE_WARNS() << "XeDataPackerBinaryBuffer::unpackBinaryData unpacked invalid size, aborting!";
        return false;
    }
    if (size > capacity)
    {
        XE_WARNS() << "XeDataPackerBinaryBuffer::unpackBinaryData would unpack " << size
                   << " bytes into room for " << capacity << ", aborting!";
        return false;
    }
    mCurBufferp += 4;
    if (!verifyLength(size, name))
    {
        XE_WARNS() << "XeDataPackerBinaryBuffer::unpackBinaryData would unpack invalid data, aborting!";
        return false;
    }
    if (size > 0)
    {
        htolememcpy(value, mCurBufferp, MVT_VARIABLE, static_cast<std::size_t>(size));
    }
    mCurBufferp += size;
    return true;
}

bool XeDataPackerBinaryBuffer::packBinaryDataFixed(const std::uint8_t* value, std::int32_t size,
                                                   const char* name)
{
    return size >= 0 && packBytes(value, size, MVT_VARIABLE, name);
}

bool XeDataPackerBinaryBuffer::unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size,
                                                     const char* name)
{
    return unpackBinaryDataFixed(value, size, name, UNBOUNDED);
}

bool XeDataPackerBinaryBuffer::unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size,
                                                     const char* name, std::int32_t capacity)
{
    if (size < 0 || size > capacity)
    {
        XE_WARNS() << "XeDataPackerBinaryBuffer::unpackBinaryDataFixed would unpack " << size
                   << " bytes into room for " << capacity << ", aborting!";
        return false;
    }
    return unpackBytes(value, size, MVT_VARIABLE, name);
}

bool XeDataPackerBinaryBuffer::packU8(std::uint8_t value, const char* name)
{
    return packBytes(&value, 1, MVT_U8, name);
}

bool XeDataPackerBinaryBuffer::unpackU8(std::uint8_t& value, const char* name)
{
    return unpackBytes(&value, 1, MVT_U8, name);
}

bool XeDataPackerBinaryBuffer::packU16(std::uint16_t value, const char* name)
{
    return packBytes(&value, 2, MVT_U16, name);
}

bool XeDataPackerBinaryBuffer::unpackU16(std::uint16_t& value, const char* name)
{
    return unpackBytes(&value, 2, MVT_U16, name);
}

// Unlike the other fields, a signed 16-bit field moves the cursor even when
// it does not fit; readers of existing data rely on that.
bool XeDataPackerBinaryBuffer::packS16(std::int16_t value, const char* name)
{
    const bool ok = verifyLength(2, name);
    if (ok && mWriteEnabled)
    {
        htolememcpy(mCurBufferp, &value, MVT_S16, 2);
    }
    mCurBufferp += 2;
    return ok;
}

bool XeDataPackerBinaryBuffer::unpackS16(std::int16_t& value, const char* name)
{
    const bool ok = verifyLength(2, name);
    if (ok)
    {
        htolememcpy(&value, mCurBufferp, MVT_S16, 2);
    }
    mCurBufferp += 2;
    return ok;
}

bool XeDataPackerBinaryBuffer::packU32(std::uint32_t value, const char* name)
{
    return packBytes(&value, 4, MVT_U32, name);
}

bool XeDataPackerBinaryBuffer::unpackU32(std::uint32_t& value, const char* name)
{
    return unpackBytes(&value, 4, MVT_U32, name);
}

bool XeDataPackerBinaryBuffer::packS32(std::int32_t value, const char* name)
{
    return packBytes(&value, 4, MVT_S32, name);
}

bool XeDataPackerBinaryBuffer::unpackS32(std::int32_t& value, const char* name)
{
    return unpackBytes(&value, 4, MVT_S32, name);
}

bool XeDataPackerBinaryBuffer::packF32(float value, const char* name)
{
    return packBytes(&value, 4, MVT_F32, name);
}

bool XeDataPackerBinaryBuffer::unpackF32(float& value, const char* name)
{
    return unpackBytes(&value, 4, MVT_F32, name);
}

bool XeDataPackerBinaryBuffer::packColor4(const XeColor4& value, const char* name)
{
    const float v[4] = {value.r, value.g, value.b, value.a};
    return packBytes(v, 16, MVT_VECTOR4, name);
}

bool XeDataPackerBinaryBuffer::unpackColor4(XeColor4& value, const char* name)
{
    float v[4];
    if (!unpackBytes(v, 16, MVT_VECTOR4, name))
    {
        return false;
    }
    value.set(v[0], v[1], v[2], v[3]);
    return true;
}

bool XeDataPackerBinaryBuffer::packColor4U(const XeColor4U& value, const char* name)
{
    const std::uint8_t v[4] = {value.r, value.g, value.b, value.a};
    return packBytes(v, 4, MVT_VARIABLE, name);
}

bool XeDataPackerBinaryBuffer::unpackColor4U(XeColor4U& value, const char* name)
{
    std::uint8_t v[4];
    if (!unpackBytes(v, 4, MVT_VARIABLE, name))
    {
        return false;
    }
    value = XeColor4U(v[0], v[1], v[2], v[3]);
    return true;
}

bool XeDataPackerBinaryBuffer::packVector2(const XeVector2& value, const char* name)
{
    if (!verifyLength(8, name))
    {
        return false;
    }
    if (mWriteEnabled)
    {
        htolememcpy(mCurBufferp, &value.x, MVT_F32, 4);
        htolememcpy(mCurBufferp + 4, &value.y, MVT_F32, 4);
    }
    mCurBufferp += 8;
    return true;
}

bool XeDataPackerBinaryBuffer::unpackVector2(XeVector2& value, const char* name)
{
    if (!verifyLength(8, name))
    {
        return false;
    }
    htolememcpy(&value.x, mCurBufferp, MVT_F32, 4);
    htolememcpy(&value.y, mCurBufferp + 4, MVT_F32, 4);
    mCurBufferp += 8;
    return true;
}

bool XeDataPackerBinaryBuffer::packVector3(const XeVector3& value, const char* name)
{
    const float v[3] = {value.x, value.y, value.z};
    return packBytes(v, 12, MVT_VECTOR3, name);
}

bool XeDataPackerBinaryBuffer::unpackVector3(XeVector3& value, const char* name)
{
    float v[3];
    if (!unpackBytes(v, 12, MVT_VECTOR3, name))
    {
        return false;
    }
    value.set(v[0], v[1], v[2]);
    return true;
}

bool XeDataPackerBinaryBuffer::packVector4(const XeVector4& value, const char* name)
{
    const float v[4] = {value.x, value.y, value.z, value.w};
    return packBytes(v, 16, MVT_VECTOR4, name);
}

bool XeDataPackerBinaryBuffer::unpackVector4(XeVector4& value, const char* name)
{
    float v[4];
    if (!unpackBytes(v, 16, MVT_VECTOR4, name))
    {
        return false;
    }
    value = XeVector4(v[0], v[1], v[2], v[3]);
    return true;
}

bool XeDataPackerBinaryBuffer::packUUID(const XeUUID& value, const char* name)
{
    return packBytes(value.mData, 16, MVT_UUID, name);
}

bool XeDataPackerBinaryBuffer::unpackUUID(XeUUID& value, const char* name)
{
    return unpackBytes(value.mData, 16, MVT_UUID, name);
}

void XeDataPackerBinaryBuffer::dumpBufferToLog()
{
    XE_WARNS() << "Binary Buffer Dump, size: " << mBufferSize;
    char line[256];
    int used = 0;
    std::int32_t line_start = 0;
    for (std::int32_t i = 0; i < mBufferSize; ++i)
    {
        used += std::snprintf(line + used, sizeof(line) - static_cast<std::size_t>(used), "%02x ",
                              mBufferp[i]);
        if ((i + 1) % 16 == 0 || i + 1 == mBufferSize)
        {
            XE_WARNS() << "Offset:" << std::hex << line_start << std::dec << " Data:" << line;
            used = 0;
            line_start = i + 1;
        }
    }
}
