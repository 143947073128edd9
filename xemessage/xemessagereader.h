#pragma once

// The reader of one received message, which answers a handler's typed
// questions about it. Block and variable names are interned
// (XeMessageStringTable); the block index defaults to the first instance.

#include <cstdint>
#include <limits>
#include <string>

class XeMessageBuilder;
class XeQuaternion;
class XeUUID;
class XeVector3;
class XeVector3d;
class XeVector4;

class XeMessageReader
{
public:
    static constexpr std::int32_t MAX_SIZE = std::numeric_limits<std::int32_t>::max();

    virtual ~XeMessageReader() = default;

    virtual void getBinaryData(const char* block, const char* var, void* datap, std::int32_t size,
                               std::int32_t blocknum = 0, std::int32_t max_size = MAX_SIZE) = 0;
    virtual void getBOOL(const char* block, const char* var, bool& data, std::int32_t blocknum = 0) = 0;
    virtual void getS8(const char* block, const char* var, std::int8_t& data, std::int32_t blocknum = 0) = 0;
    virtual void getU8(const char* block, const char* var, std::uint8_t& data, std::int32_t blocknum = 0) = 0;
    virtual void getS16(const char* block, const char* var, std::int16_t& data, std::int32_t blocknum = 0) = 0;
    virtual void getU16(const char* block, const char* var, std::uint16_t& data, std::int32_t blocknum = 0) = 0;
    virtual void getS32(const char* block, const char* var, std::int32_t& data, std::int32_t blocknum = 0) = 0;
    virtual void getF32(const char* block, const char* var, float& data, std::int32_t blocknum = 0) = 0;
    virtual void getU32(const char* block, const char* var, std::uint32_t& data, std::int32_t blocknum = 0) = 0;
    virtual void getU64(const char* block, const char* var, std::uint64_t& data, std::int32_t blocknum = 0) = 0;
    virtual void getF64(const char* block, const char* var, double& data, std::int32_t blocknum = 0) = 0;
    virtual void getVector3(const char* block, const char* var, XeVector3& vec, std::int32_t blocknum = 0) = 0;
    virtual void getVector4(const char* block, const char* var, XeVector4& vec, std::int32_t blocknum = 0) = 0;
    virtual void getVector3d(const char* block, const char* var, XeVector3d& vec, std::int32_t blocknum = 0) = 0;
    virtual void getQuat(const char* block, const char* var, XeQuaternion& q, std::int32_t blocknum = 0) = 0;
    virtual void getUUID(const char* block, const char* var, XeUUID& uuid, std::int32_t blocknum = 0) = 0;
    virtual void getIPAddr(const char* block, const char* var, std::uint32_t& ip, std::int32_t blocknum = 0) = 0;
    virtual void getIPPort(const char* block, const char* var, std::uint16_t& port, std::int32_t blocknum = 0) = 0;
    virtual void getString(const char* block, const char* var, std::string& outstr,
                           std::int32_t blocknum = 0) = 0;
    virtual void getString(const char* block, const char* var, std::int32_t buffer_size, char* buffer,
                           std::int32_t blocknum = 0) = 0;

    virtual std::int32_t getNumberOfBlocks(const char* blockname) = 0;
    virtual std::int32_t getSize(const char* blockname, std::int32_t blocknum, const char* varname) = 0;
    virtual std::int32_t getSize(const char* blockname, const char* varname) = 0;

    virtual void clearMessage() = 0;
    virtual const char* getMessageName() const = 0;
    virtual std::int32_t getMessageSize() const = 0;
    virtual void copyToBuilder(XeMessageBuilder& builder) const = 0;
};
