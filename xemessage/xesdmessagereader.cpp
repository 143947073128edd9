#include "xesdmessagereader.h"

#include "xeerror.h"
#include "xemessagebuilder.h"
#include "xequaternion.h"
#include "xeuri.h"
#include "xeuuid.h"
#include "xevector3.h"
#include "xevector3d.h"
#include "xevector4.h"

#include <algorithm>
#include <cstring>

namespace
{
// The first bytes of a binary value as a big-endian number; 0 when it is
// shorter than the number.
std::uint64_t bigEndian(const XeSD& value, size_t bytes)
{
    const XeSD::Binary& data = value.toBinary();
    if (data.size() < bytes)
    {
        return 0;
    }
    std::uint64_t out = 0;
    for (size_t i = 0; i < bytes; ++i)
    {
        out = (out << 8) | data[i];
    }
    return out;
}

double element(const XeSD& array, size_t index)
{
    return array.isArray() && index < array.size() ? array.at(index).toReal() : 0.0;
}
} // namespace

XeSDMessageReader::XeSDMessageReader() = default;

XeSDMessageReader::~XeSDMessageReader() = default;

void XeSDMessageReader::setMessage(const char* name, const XeSD& msg)
{
    mMessageName = name;
    mMessage = msg;
}

void XeSDMessageReader::clearMessage()
{
    mMessage = XeSD();
}

void XeSDMessageReader::copyToBuilder(XeMessageBuilder& builder) const
{
    builder.copyFromXeSD(mMessage);
}

XeSD XeSDMessageReader::getValue(const char* block, const char* var, std::int32_t blocknum) const
{
    if (!block)
    {
        XE_ERRS() << "NULL block name";
    }
    if (!var)
    {
        XE_ERRS() << "NULL var name";
    }
    const XeSD instances = mMessage.get(block);
    if (!instances.isArray())
    {
        XE_WARNS() << "block " << block << " not found";
        return XeSD();
    }
    XeSD value = blocknum >= 0 ? instances.get(static_cast<XeSD::Integer>(blocknum)).get(var) : XeSD();
    if (value.isUndefined())
    {
        XE_WARNS() << "var " << var << " not found";
    }
    return value;
}

void XeSDMessageReader::getBinaryData(const char* block, const char* var, void* datap, std::int32_t size,
                                      std::int32_t blocknum, std::int32_t max_size)
{
    const XeSD value = getValue(block, var, blocknum);
    const XeSD::Binary& data = value.toBinary();
    const std::int32_t count = static_cast<std::int32_t>(data.size());
    if (size != 0 && size != count)
    {
        return;
    }
    const std::int32_t copy = std::min(max_size, count);
    if (copy > 0 && datap)
    {
        std::memcpy(datap, data.data(), static_cast<size_t>(copy));
    }
}

void XeSDMessageReader::getBOOL(const char* block, const char* var, bool& data, std::int32_t blocknum)
{
    data = getValue(block, var, blocknum).toBoolean();
}

void XeSDMessageReader::getS8(const char* block, const char* var, std::int8_t& data, std::int32_t blocknum)
{
    data = static_cast<std::int8_t>(getValue(block, var, blocknum).toInteger());
}

void XeSDMessageReader::getU8(const char* block, const char* var, std::uint8_t& data, std::int32_t blocknum)
{
    data = static_cast<std::uint8_t>(getValue(block, var, blocknum).toInteger());
}

void XeSDMessageReader::getS16(const char* block, const char* var, std::int16_t& data, std::int32_t blocknum)
{
    data = static_cast<std::int16_t>(getValue(block, var, blocknum).toInteger());
}

void XeSDMessageReader::getU16(const char* block, const char* var, std::uint16_t& data, std::int32_t blocknum)
{
    data = static_cast<std::uint16_t>(getValue(block, var, blocknum).toInteger());
}

void XeSDMessageReader::getS32(const char* block, const char* var, std::int32_t& data, std::int32_t blocknum)
{
    data = getValue(block, var, blocknum).toInteger();
}

void XeSDMessageReader::getF32(const char* block, const char* var, float& data, std::int32_t blocknum)
{
    data = static_cast<float>(getValue(block, var, blocknum).toReal());
}

void XeSDMessageReader::getU32(const char* block, const char* var, std::uint32_t& data, std::int32_t blocknum)
{
    data = static_cast<std::uint32_t>(bigEndian(getValue(block, var, blocknum), 4));
}

void XeSDMessageReader::getU64(const char* block, const char* var, std::uint64_t& data, std::int32_t blocknum)
{
    data = bigEndian(getValue(block, var, blocknum), 8);
}

void XeSDMessageReader::getF64(const char* block, const char* var, double& data, std::int32_t blocknum)
{
    data = getValue(block, var, blocknum).toReal();
}

void XeSDMessageReader::getVector3(const char* block, const char* var, XeVector3& vec, std::int32_t blocknum)
{
    const XeSD value = getValue(block, var, blocknum);
    vec.set(static_cast<float>(element(value, 0)), static_cast<float>(element(value, 1)),
            static_cast<float>(element(value, 2)));
}

void XeSDMessageReader::getVector4(const char* block, const char* var, XeVector4& vec, std::int32_t blocknum)
{
    const XeSD value = getValue(block, var, blocknum);
    vec = XeVector4(static_cast<float>(element(value, 0)), static_cast<float>(element(value, 1)),
                    static_cast<float>(element(value, 2)), static_cast<float>(element(value, 3)));
}

void XeSDMessageReader::getVector3d(const char* block, const char* var, XeVector3d& vec,
                                    std::int32_t blocknum)
{
    const XeSD value = getValue(block, var, blocknum);
    vec.x = element(value, 0);
    vec.y = element(value, 1);
    vec.z = element(value, 2);
}

void XeSDMessageReader::getQuat(const char* block, const char* var, XeQuaternion& q, std::int32_t blocknum)
{
    const XeSD value = getValue(block, var, blocknum);
    q.x = static_cast<float>(element(value, 0));
    q.y = static_cast<float>(element(value, 1));
    q.z = static_cast<float>(element(value, 2));
    q.w = static_cast<float>(element(value, 3));
}

void XeSDMessageReader::getUUID(const char* block, const char* var, XeUUID& uuid, std::int32_t blocknum)
{
    uuid = getValue(block, var, blocknum).toUUID();
}

void XeSDMessageReader::getIPAddr(const char* block, const char* var, std::uint32_t& ip,
                                  std::int32_t blocknum)
{
    const XeSD value = getValue(block, var, blocknum);
    const XeSD::Binary& data = value.toBinary();
    ip = 0;
    if (data.size() >= 4)
    {
        std::memcpy(&ip, data.data(), 4);
    }
}

void XeSDMessageReader::getIPPort(const char* block, const char* var, std::uint16_t& port,
                                  std::int32_t blocknum)
{
    getU16(block, var, port, blocknum);
}

void XeSDMessageReader::getString(const char* block, const char* var, std::string& outstr,
                                  std::int32_t blocknum)
{
    outstr = getValue(block, var, blocknum).toString();
}

void XeSDMessageReader::getString(const char* block, const char* var, std::int32_t buffer_size, char* buffer,
                                  std::int32_t blocknum)
{
    if (buffer_size <= 0)
    {
        XE_WARNS() << "buffer_size <= 0";
        return;
    }
    const std::string text = getValue(block, var, blocknum).toString();
    const size_t length = std::min(text.size(), static_cast<size_t>(buffer_size - 1));
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

std::int32_t XeSDMessageReader::getNumberOfBlocks(const char* blockname)
{
    const XeSD instances = blockname ? mMessage.get(blockname) : XeSD();
    return instances.isArray() ? static_cast<std::int32_t>(instances.size()) : 0;
}

std::int32_t XeSDMessageReader::getSize(const char* blockname, std::int32_t blocknum, const char* varname)
{
    if (!blockname || !varname || blocknum < 0)
    {
        return 0;
    }
    const XeSD value = mMessage.get(blockname).get(static_cast<XeSD::Integer>(blocknum)).get(varname);
    switch (value.type())
    {
    case XeSD::TypeBoolean:
        return 1;
    case XeSD::TypeInteger:
        return 4;
    case XeSD::TypeReal:
    case XeSD::TypeDate:
        return 8;
    case XeSD::TypeString:
        return static_cast<std::int32_t>(value.stringRef().size());
    case XeSD::TypeUUID:
        return 16;
    case XeSD::TypeBinary:
        return static_cast<std::int32_t>(value.toBinary().size());
    case XeSD::TypeURI:
        // The length of its text: URIs do not occur in simulator messages.
        return static_cast<std::int32_t>(value.toString().size());
    default:
        return 0;
    }
}

std::int32_t XeSDMessageReader::getSize(const char* blockname, const char* varname)
{
    return getSize(blockname, 0, varname);
}
