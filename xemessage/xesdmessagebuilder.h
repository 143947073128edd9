#pragma once

// Builds a message in its structured-value form: a map from block name to an
// array of block instances, each a map from variable name to its value. No
// template is consulted; the message name travels beside the value.

#include "xemessagebuilder.h"
#include "xesd.h"

#include <cstdint>
#include <string>

class XeMsgVarData;

class XeSDMessageBuilder : public XeMessageBuilder
{
public:
    XeSDMessageBuilder();
    ~XeSDMessageBuilder() override;

    void newMessage(const char* name) override;
    // Appends an instance of the block; an entry under the name that is not
    // an array is a programming error.
    void nextBlock(const char* blockname) override;
    bool removeLastBlock() override { return false; }

    void addBinaryData(const char* varname, const void* data, std::int32_t size) override;
    void addBOOL(const char* varname, bool b) override;
    void addS8(const char* varname, std::int8_t s) override;
    void addU8(const char* varname, std::uint8_t u) override;
    void addS16(const char* varname, std::int16_t i) override;
    void addU16(const char* varname, std::uint16_t i) override;
    void addF32(const char* varname, float f) override;
    void addS32(const char* varname, std::int32_t s) override;
    void addU32(const char* varname, std::uint32_t u) override;
    void addU64(const char* varname, std::uint64_t lu) override;
    void addF64(const char* varname, double d) override;
    void addVector3(const char* varname, const XeVector3& vec) override;
    void addVector4(const char* varname, const XeVector4& vec) override;
    void addVector3d(const char* varname, const XeVector3d& vec) override;
    void addQuat(const char* varname, const XeQuaternion& quat) override;
    void addUUID(const char* varname, const XeUUID& uuid) override;
    void addIPAddr(const char* varname, std::uint32_t ip) override;
    void addIPPort(const char* varname, std::uint16_t port) override;
    void addString(const char* varname, const std::string& s) override;
    void addString(const char* varname, const char* s) override;

    bool isMessageFull(const char*) const override { return false; }
    void zeroCodeCompress(std::uint8_t**, std::int32_t*) override {}

    // 1 when the message has any content, else 0.
    std::int32_t getMessageSize() override;
    bool isBuilt() const override { return mbSBuilt; }
    bool isClear() const override { return mbSClear; }
    std::uint32_t buildMessage(std::uint8_t*, std::uint32_t, std::uint8_t) override { return 0; }
    void clearMessage() override;
    void setBuilt(bool b) override { mbSBuilt = b; }
    const char* getMessageName() const override { return mCurrentMessageName.c_str(); }
    // Refills the message from the data of a received or built template
    // message, by the type of each value.
    void copyFromMessageData(const XeMsgData& data) override;
    // The message becomes (shares) the value.
    void copyFromXeSD(const XeSD& msg) override;

    const XeSD& getMessage() const { return mCurrentMessage; }

private:
    // Where a value goes: the variable of the current instance, or the
    // instance itself when there is no variable name.
    XeSD& valueSlot(const char* varname);
    void copyValue(const XeMsgVarData& value);

    XeSD mCurrentMessage;
    // Block name and instance index of the current instance; the instance
    // is found again for each add, so that no reference into the message
    // outlives a change of it.
    std::string mCurrentBlockName;
    std::int32_t mCurrentBlockIndex = -1;
    std::string mCurrentMessageName;
    bool mbSBuilt = false;
    bool mbSClear = true;
};
