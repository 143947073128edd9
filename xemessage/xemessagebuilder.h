#pragma once

// The builder of one outgoing message. The message system owns one per
// message flavour and makes one current for each new message; names are
// interned (XeMessageStringTable).

#include <cstdint>
#include <string>

class XeMsgData;
class XeQuaternion;
class XeSD;
class XeUUID;
class XeVector3;
class XeVector3d;
class XeVector4;

class XeMessageBuilder
{
public:
    virtual ~XeMessageBuilder() = default;

    virtual void newMessage(const char* name) = 0;
    virtual void nextBlock(const char* blockname) = 0;
    virtual bool removeLastBlock() = 0;

    virtual void addBinaryData(const char* varname, const void* data, std::int32_t size) = 0;
    virtual void addBOOL(const char* varname, bool b) = 0;
    virtual void addS8(const char* varname, std::int8_t s) = 0;
    virtual void addU8(const char* varname, std::uint8_t u) = 0;
    virtual void addS16(const char* varname, std::int16_t i) = 0;
    virtual void addU16(const char* varname, std::uint16_t i) = 0;
    virtual void addF32(const char* varname, float f) = 0;
    virtual void addS32(const char* varname, std::int32_t s) = 0;
    virtual void addU32(const char* varname, std::uint32_t u) = 0;
    virtual void addU64(const char* varname, std::uint64_t lu) = 0;
    virtual void addF64(const char* varname, double d) = 0;
    virtual void addVector3(const char* varname, const XeVector3& vec) = 0;
    virtual void addVector4(const char* varname, const XeVector4& vec) = 0;
    virtual void addVector3d(const char* varname, const XeVector3d& vec) = 0;
    virtual void addQuat(const char* varname, const XeQuaternion& quat) = 0;
    virtual void addUUID(const char* varname, const XeUUID& uuid) = 0;
    virtual void addIPAddr(const char* varname, std::uint32_t ip) = 0;
    virtual void addIPPort(const char* varname, std::uint16_t port) = 0;
    virtual void addString(const char* varname, const std::string& s) = 0;
    virtual void addString(const char* varname, const char* s) = 0;

    // True when the message should be sent before another instance of the
    // block (or any more data, with no block) is added.
    virtual bool isMessageFull(const char* blockname) const = 0;
    // Zero-codes a built packet in place when the message asks for it.
    virtual void zeroCodeCompress(std::uint8_t** data, std::int32_t* data_size) = 0;

    virtual std::int32_t getMessageSize() = 0;
    virtual bool isBuilt() const = 0;
    virtual bool isClear() const = 0;
    // Writes bytes 5 onward of the packet; returns its size from byte 0.
    virtual std::uint32_t buildMessage(std::uint8_t* buffer, std::uint32_t buffer_size,
                                       std::uint8_t offset_to_data) = 0;
    virtual void clearMessage() = 0;
    virtual void setBuilt(bool b) = 0;
    virtual const char* getMessageName() const = 0;
    // Refills the builder from a received message's data.
    virtual void copyFromMessageData(const XeMsgData& data) = 0;
    virtual void copyFromXeSD(const XeSD& data) = 0;
};
