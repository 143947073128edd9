#pragma once

// Decodes a received UDP packet (acknowledgements stripped, zero-coding
// undone) into the data of one template message, calls the handler
// registered for it and answers the handler's questions.
//
// Everything read from the packet is bounded by the received size: a field
// that does not fit is reported and read as zeros (fixed size) or empty
// (variable size), and decoding goes on.

#include "xehost.h"
#include "xemessagereader.h"
#include "xemessagetemplate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class XeMessageSystem;
class XeMsgData;

class XeTemplateMessageReader : public XeMessageReader
{
public:
    // What the reader asks of the message system that owns it; parts left
    // empty do nothing.
    struct CoreLink
    {
        // Passed to the handlers.
        XeMessageSystem* system = nullptr;
        // Raises the ran-off-end-of-packet exception (code 2); true when a
        // callback ran.
        std::function<bool(std::int32_t code)> callExceptionFunc;
        // The message system's verbose log flag.
        std::function<bool()> verboseLog;
        // The sender of the message being read.
        std::function<XeHost()> getSender;
        // Forgets the message system's receive state (sender, message).
        std::function<void()> clearReceiveState;
    };

    static constexpr std::int32_t EXCEPTION_RAN_OFF_END = 2;
    static constexpr std::int32_t MAX_STRING = 1200;

    explicit XeTemplateMessageReader(const message_template_number_map_t& templates);
    ~XeTemplateMessageReader() override;

    void setCoreLink(CoreLink link) { mCoreLink = std::move(link); }
    const CoreLink& getCoreLink() const { return mCoreLink; }

    // Finds the template and applies receive counts, bans and the black
    // list; true when the message may be read.
    bool validateMessage(const std::uint8_t* buffer, std::int32_t buffer_size, const XeHost& sender,
                         bool trusted = false);
    // Decodes the validated packet and calls its handler.
    bool readMessage(const std::uint8_t* buffer, const XeHost& sender);
    bool isTrusted() const;
    bool isBanned(bool trusted_source) const;
    bool isUdpBanned() const;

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
    void getIPPort(const char* block, const char* var, std::uint16_t& port, std::int32_t blocknum = 0) override;
    void getString(const char* block, const char* var, std::string& outstr,
                   std::int32_t blocknum = 0) override;
    void getString(const char* block, const char* var, std::int32_t buffer_size, char* buffer,
                   std::int32_t blocknum = 0) override;

    std::int32_t getNumberOfBlocks(const char* blockname) override;
    std::int32_t getSize(const char* blockname, std::int32_t blocknum, const char* varname) override;
    std::int32_t getSize(const char* blockname, const char* varname) override;

    void clearMessage() override;
    const char* getMessageName() const override;
    std::int32_t getMessageSize() const override { return mReceiveSize; }
    // The template of the message being read, or null.
    const XeMessageTemplate* getCurrentTemplate() const { return mCurrentRMessageTemplate; }
    void copyToBuilder(XeMessageBuilder& builder) const override;

private:
    XeMessageTemplate* decodeTemplate(const std::uint8_t* buffer, std::int32_t buffer_size);
    bool decodeData(const std::uint8_t* buffer, const XeHost& sender);
    void logRanOffEndOfPacket(const XeHost& sender, std::int64_t position, std::int64_t wanted);
    void getData(const char* blockname, const char* varname, void* datap, std::int32_t size,
                 std::int32_t blocknum, std::int32_t max_size);
    // Copies N values; false (with the warning naming the getter) when any
    // is infinite or not a number.
    template <typename T, std::size_t N>
    bool getFinite(const char* block, const char* var, T (&v)[N], std::int32_t blocknum,
                   const char* getter);
    std::int32_t sizeOf(const char* blockname, std::int32_t blocknum, const char* varname,
                        bool single_only, const char* no_message_text);

    std::int32_t mReceiveSize = 0;
    XeMessageTemplate* mCurrentRMessageTemplate = nullptr;
    std::unique_ptr<XeMsgData> mCurrentRMessageData;
    const message_template_number_map_t& mMessageNumbers;
    CoreLink mCoreLink;
};
