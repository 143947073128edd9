#pragma once

// Lets message handlers read a message that arrived in its structured-value
// form (a map from block name to an array of instances, each a map from
// variable name to value) through the same getters as a template message.
//
// Look-ups never add to the message: it is shared with whoever delivered it,
// and asking about an absent block or variable answers 0 without changing it.

#include "xemessagereader.h"
#include "xesd.h"

#include <cstdint>
#include <string>

class XeSDMessageReader : public XeMessageReader
{
public:
    XeSDMessageReader();
    ~XeSDMessageReader() override;

    void getBinaryData(const char* block, const char* var, void* datap, std::int32_t size,
                       std::int32_t blocknum = 0, std::int32_t max_size = MAX_SIZE) override;
    void getBOOL(const char* block, const char* var, bool& data, std::int32_t blocknum = 0) override;
    void getS8(const char* block, const char* var, std::int8_t& data, std::int32_t blocknum = 0) override;
    void getU8(const char* block, const char* var, std::uint8_t& data, std::int32_t blocknum = 0) override;
    void getS16(const char* block, const char* var, std::int16_t& data, std::int32_t blocknum = 0) override;
    void getU16(const char* block, const char* var, std::uint16_t& data, std::int32_t blocknum = 0) override;
    void getS32(const char* block, const char* var, std::int32_t& data, std::int32_t blocknum = 0) override;
    void getF32(const char* block, const char* var, float& data, std::int32_t blocknum = 0) override;
    void getU32(const char* block, const char* var, std::uint32_t& data, std::int32_t blocknum = 0) override;
    void getU64(const char* block, const char* var, std::uint64_t& data, std::int32_t blocknum = 0) override;
    void getF64(const char* block, const char* var, double& data, std::int32_t blocknum = 0) override;
    void getVector3(const char* block, const char* var, XeVector3& vec, std::int32_t blocknum = 0) override;
    void getVector4(const char* block, const char* var, XeVector4& vec, std::int32_t blocknum = 0) override;
    void getVector3d(const char* block, const char* var, XeVector3d& vec, std::int32_t blocknum = 0) override;
    void getQuat(const char* block, const char* var, XeQuaternion& q, std::int32_t blocknum = 0) override;
    void getUUID(const char* block, const char* var, XeUUID& uuid, std::int32_t blocknum = 0) override;
    void getIPAddr(const char* block, const char* var, std::uint32_t& ip, std::int32_t blocknum = 0) override;
    void getIPPort(const char* block, const char* var, std::uint16_t& port,
                   std::int32_t blocknum = 0) override;
    void getString(const char* block, const char* var, std::string& outstr,
                   std::int32_t blocknum = 0) override;
    // Copies at most buffer_size - 1 characters and a zero byte.
    void getString(const char* block, const char* var, std::int32_t buffer_size, char* buffer,
                   std::int32_t blocknum = 0) override;

    std::int32_t getNumberOfBlocks(const char* blockname) override;
    // The value's size in bytes by its kind (0 when absent).
    std::int32_t getSize(const char* blockname, std::int32_t blocknum, const char* varname) override;
    std::int32_t getSize(const char* blockname, const char* varname) override;

    void clearMessage() override;
    const char* getMessageName() const override { return mMessageName; }
    std::int32_t getMessageSize() const override { return 0; }
    void copyToBuilder(XeMessageBuilder& builder) const override;

    // Makes the message (shared, not copied) current under the name.
    void setMessage(const char* name, const XeSD& msg);

private:
    // The value, or undefined with a warning when the block or variable is
    // absent; null names are programming errors.
    XeSD getValue(const char* block, const char* var, std::int32_t blocknum) const;

    const char* mMessageName = nullptr;
    XeSD mMessage;
};
