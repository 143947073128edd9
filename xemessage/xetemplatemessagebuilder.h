#pragma once

// Builds a template message and writes its UDP body: the message number by
// frequency class, then the blocks in template order (a count byte before a
// variable block), each variable little-endian, variable-size ones after a
// 1-, 2- or 4-byte length.

#include "xemessagebuilder.h"
#include "xemessagetemplate.h"

#include <cstdint>
#include <memory>

class XeMsgBlkData;
class XeMsgData;

class XeTemplateMessageBuilder : public XeMessageBuilder
{
public:
    // The zero-coded packet lives in one static buffer of this size.
    static constexpr std::int32_t ZERO_CODE_BUFFER_SIZE = 16384;
    // A message is full when more data bytes than this were added.
    static constexpr std::int32_t MAX_DATA_BYTES = 1200;
    // The most instances of one repeatable block.
    static constexpr std::int32_t MAX_BLOCK_INSTANCES = 255;

    explicit XeTemplateMessageBuilder(const message_template_name_map_t& templates);
    ~XeTemplateMessageBuilder() override;

    void newMessage(const char* name) override;
    void nextBlock(const char* blockname) override;
    bool removeLastBlock() override;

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

    bool isMessageFull(const char* blockname) const override;
    void zeroCodeCompress(std::uint8_t** data, std::int32_t* data_size) override;

    std::int32_t getMessageSize() override { return mSendTotal; }
    bool isBuilt() const override { return mbSBuilt; }
    bool isClear() const override { return mbSClear; }
    std::uint32_t buildMessage(std::uint8_t* buffer, std::uint32_t buffer_size,
                               std::uint8_t offset_to_data) override;
    void clearMessage() override;
    void setBuilt(bool b) override { mbSBuilt = b; }
    const char* getMessageName() const override { return mCurrentSMessageName; }
    void copyFromMessageData(const XeMsgData& data) override;
    void copyFromXeSD(const XeSD&) override {}

    // The template of the message being built, or null.
    const XeMessageTemplate* getCurrentTemplate() const { return mCurrentSMessageTemplate; }

private:
    void addData(const char* varname, const void* data, EMsgVariableType type, std::int32_t size);
    std::uint32_t buildBlock(std::uint8_t* buffer, std::int32_t buffer_size,
                             const XeMessageBlock* template_data) const;
    // Gives an instance one unset value per template variable.
    static void resetVariables(XeMsgBlkData* block, const XeMessageBlock* template_block);

    std::unique_ptr<XeMsgData> mCurrentSMessageData;
    const XeMessageTemplate* mCurrentSMessageTemplate = nullptr;
    XeMsgBlkData* mCurrentSDataBlock = nullptr;
    const char* mCurrentSMessageName = nullptr;
    const char* mCurrentSBlockName = nullptr;
    bool mbSBuilt = false;
    bool mbSClear = true;
    std::int32_t mSendTotal = 0;
    const message_template_name_map_t& mMessageTemplates;
};
