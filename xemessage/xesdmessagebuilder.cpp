#include "xesdmessagebuilder.h"

#include "xeerror.h"
#include "xemsgdata.h"
#include "xequaternion.h"
#include "xesdserialize.h"
#include "xeuuid.h"
#include "xevector3.h"
#include "xevector3d.h"
#include "xevector4.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
XeSD bigEndian(std::uint64_t value, int bytes)
{
    XeSD::Binary out(static_cast<size_t>(bytes));
    for (int i = bytes - 1; i >= 0; --i)
    {
        out[static_cast<size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return XeSD(std::move(out));
}

XeSD realArray(std::initializer_list<double> values)
{
    XeSD out = XeSD::newArray();
    for (double v : values)
    {
        out.pushBack(XeSD(v));
    }
    return out;
}

// Reads a value of the given width from message-data bytes, which are
// little-endian; short data reads as zeros beyond its end.
template <typename T> T readValue(const XeMsgVarData& value)
{
    T out{};
    const std::uint8_t* data = value.getData();
    if (data && value.getSize() > 0)
    {
        std::memcpy(&out, data, std::min<size_t>(sizeof(T), static_cast<size_t>(value.getSize())));
    }
    return out;
}
} // namespace

XeSDMessageBuilder::XeSDMessageBuilder() : mCurrentMessage(XeSD::newMap()) {}

XeSDMessageBuilder::~XeSDMessageBuilder() = default;

void XeSDMessageBuilder::newMessage(const char* name)
{
    mbSBuilt = false;
    mbSClear = false;
    mCurrentMessage = XeSD::newMap();
    mCurrentMessageName = name ? name : "";
    mCurrentBlockName.clear();
    mCurrentBlockIndex = -1;
}

void XeSDMessageBuilder::clearMessage()
{
    mbSBuilt = false;
    mbSClear = true;
    mCurrentMessage = XeSD::newMap();
    mCurrentMessageName.clear();
    mCurrentBlockName.clear();
    mCurrentBlockIndex = -1;
}

void XeSDMessageBuilder::nextBlock(const char* blockname)
{
    XeSD& entry = blockname ? mCurrentMessage[blockname] : mCurrentMessage;
    if (entry.isUndefined())
    {
        entry = XeSD::newArray();
    }
    if (!entry.isArray())
    {
        XE_ERRS() << "existing block not array";
    }
    entry.pushBack(XeSD::newMap());
    mCurrentBlockName = blockname ? blockname : "";
    mCurrentBlockIndex = static_cast<std::int32_t>(entry.size()) - 1;
}

XeSD& XeSDMessageBuilder::valueSlot(const char* varname)
{
    if (mCurrentBlockIndex < 0)
    {
        // No block yet: the value goes into the message map itself.
        return varname ? mCurrentMessage[varname] : mCurrentMessage;
    }
    XeSD& block = mCurrentBlockName.empty() ? mCurrentMessage : mCurrentMessage[mCurrentBlockName];
    XeSD& instance = block[static_cast<size_t>(mCurrentBlockIndex)];
    return varname ? instance[varname] : instance;
}

std::int32_t XeSDMessageBuilder::getMessageSize()
{
    return mCurrentMessage.size() > 0 ? 1 : 0;
}

void XeSDMessageBuilder::addBinaryData(const char* varname, const void* data, std::int32_t size)
{
    XeSD::Binary bytes;
    if (data && size > 0)
    {
        const auto* begin = static_cast<const std::uint8_t*>(data);
        bytes.assign(begin, begin + size);
    }
    valueSlot(varname) = XeSD(std::move(bytes));
}

void XeSDMessageBuilder::addBOOL(const char* varname, bool b)
{
    valueSlot(varname) = XeSD(b);
}

void XeSDMessageBuilder::addS8(const char* varname, std::int8_t s)
{
    valueSlot(varname) = XeSD(static_cast<XeSD::Integer>(s));
}

void XeSDMessageBuilder::addU8(const char* varname, std::uint8_t u)
{
    valueSlot(varname) = XeSD(static_cast<XeSD::Integer>(u));
}

void XeSDMessageBuilder::addS16(const char* varname, std::int16_t i)
{
    valueSlot(varname) = XeSD(static_cast<XeSD::Integer>(i));
}

void XeSDMessageBuilder::addU16(const char* varname, std::uint16_t i)
{
    valueSlot(varname) = XeSD(static_cast<XeSD::Integer>(i));
}

void XeSDMessageBuilder::addF32(const char* varname, float f)
{
    valueSlot(varname) = XeSD(static_cast<XeSD::Real>(f));
}

void XeSDMessageBuilder::addS32(const char* varname, std::int32_t s)
{
    valueSlot(varname) = XeSD(static_cast<XeSD::Integer>(s));
}

void XeSDMessageBuilder::addU32(const char* varname, std::uint32_t u)
{
    valueSlot(varname) = bigEndian(u, 4);
}

void XeSDMessageBuilder::addU64(const char* varname, std::uint64_t lu)
{
    valueSlot(varname) = bigEndian(lu, 8);
}

void XeSDMessageBuilder::addF64(const char* varname, double d)
{
    valueSlot(varname) = XeSD(d);
}

void XeSDMessageBuilder::addVector3(const char* varname, const XeVector3& vec)
{
    valueSlot(varname) = realArray({vec.x, vec.y, vec.z});
}

void XeSDMessageBuilder::addVector4(const char* varname, const XeVector4& vec)
{
    valueSlot(varname) = realArray({vec.x, vec.y, vec.z, vec.w});
}

void XeSDMessageBuilder::addVector3d(const char* varname, const XeVector3d& vec)
{
    valueSlot(varname) = realArray({vec.x, vec.y, vec.z});
}

void XeSDMessageBuilder::addQuat(const char* varname, const XeQuaternion& quat)
{
    valueSlot(varname) = realArray({quat.x, quat.y, quat.z, quat.w});
}

void XeSDMessageBuilder::addUUID(const char* varname, const XeUUID& uuid)
{
    valueSlot(varname) = XeSD(uuid);
}

void XeSDMessageBuilder::addIPAddr(const char* varname, std::uint32_t ip)
{
    // The address word keeps its network byte order.
    XeSD::Binary bytes(4);
    std::memcpy(bytes.data(), &ip, 4);
    valueSlot(varname) = XeSD(std::move(bytes));
}

void XeSDMessageBuilder::addIPPort(const char* varname, std::uint16_t port)
{
    addU16(varname, port);
}

void XeSDMessageBuilder::addString(const char* varname, const std::string& s)
{
    valueSlot(varname) = XeSD(s);
}

void XeSDMessageBuilder::addString(const char* varname, const char* s)
{
    valueSlot(varname) = XeSD(std::string(s ? s : ""));
}

void XeSDMessageBuilder::copyFromXeSD(const XeSD& msg)
{
    mCurrentMessage = msg;
    XE_DEBUGS() << mCurrentMessage;
}

void XeSDMessageBuilder::copyValue(const XeMsgVarData& value)
{
    const char* name = value.getName();
    const std::int32_t size = std::max(value.getSize(), 0);
    switch (value.getType())
    {
    case MVT_FIXED:
    case MVT_S16Sequence:
        addBinaryData(name, value.getData(), size);
        break;
    case MVT_VARIABLE:
        // Only a builder's 1-byte-prefixed, zero-ended value is text;
        // decoded values carry no prefix width and stay bytes.
        if (value.getDataSize() == 1 && size > 0 && value.getData()[size - 1] == 0)
        {
            addString(name, reinterpret_cast<const char*>(value.getData()));
        }
        else
        {
            addBinaryData(name, value.getData(), size);
        }
        break;
    case MVT_U8:
        addU8(name, readValue<std::uint8_t>(value));
        break;
    case MVT_U16:
        addU16(name, readValue<std::uint16_t>(value));
        break;
    case MVT_U32:
        addU32(name, readValue<std::uint32_t>(value));
        break;
    case MVT_U64:
        addU64(name, readValue<std::uint64_t>(value));
        break;
    case MVT_S8:
        addS8(name, readValue<std::int8_t>(value));
        break;
    case MVT_S16:
        addS16(name, readValue<std::int16_t>(value));
        break;
    case MVT_S32:
        addS32(name, readValue<std::int32_t>(value));
        break;
    case MVT_S64:
        addS32(name, static_cast<std::int32_t>(readValue<std::int64_t>(value)));
        break;
    case MVT_F32:
        addF32(name, readValue<float>(value));
        break;
    case MVT_F64:
        addF64(name, readValue<double>(value));
        break;
    case MVT_VECTOR3:
    {
        const auto v = readValue<std::array<float, 3>>(value);
        addVector3(name, XeVector3(v[0], v[1], v[2]));
        break;
    }
    case MVT_VECTOR3D:
    {
        const auto v = readValue<std::array<double, 3>>(value);
        addVector3d(name, XeVector3d(v[0], v[1], v[2]));
        break;
    }
    case MVT_VECTOR4:
    {
        const auto v = readValue<std::array<float, 4>>(value);
        addVector4(name, XeVector4(v[0], v[1], v[2], v[3]));
        break;
    }
    case MVT_QUATERNION:
    {
        const auto v = readValue<std::array<float, 3>>(value);
        const float rest = 1.f - (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        XeQuaternion quat;
        quat.x = v[0];
        quat.y = v[1];
        quat.z = v[2];
        quat.w = rest > 0.f ? std::sqrt(rest) : 0.f;
        addQuat(name, quat);
        break;
    }
    case MVT_UUID:
    {
        XeUUID id;
        if (value.getData() && value.getSize() >= static_cast<std::int32_t>(XeUUID::UUID_BYTES))
        {
            std::memcpy(id.mData, value.getData(), XeUUID::UUID_BYTES);
        }
        addUUID(name, id);
        break;
    }
    case MVT_BOOL:
        addBOOL(name, readValue<std::uint8_t>(value) != 0);
        break;
    case MVT_IP_ADDR:
        addIPAddr(name, readValue<std::uint32_t>(value));
        break;
    case MVT_IP_PORT:
        addIPPort(name, readValue<std::uint16_t>(value));
        break;
    case MVT_U16Triple:
        addBinaryData(name, value.getData(), std::min(size, 6));
        break;
    case MVT_U16Quad:
        addBinaryData(name, value.getData(), std::min(size, 8));
        break;
    default:
        XE_WARNS() << "Unknown type in conversion of message to XeSD";
        break;
    }
}

void XeSDMessageBuilder::copyFromMessageData(const XeMsgData& data)
{
    for_each_message_value(
        data, [this](const char* blockname) { nextBlock(blockname); },
        [this](const XeMsgVarData& value) { copyValue(value); });
}
