#include "xetemplatemessagereader.h"

#include "xeerror.h"
#include "xefasttimer.h"
#include "xemessagebuilder.h"
#include "xemsgdata.h"
#include "xetimer.h"
#include "xequaternion.h"
#include "xeuuid.h"
#include "xevector3.h"
#include "xevector3d.h"
#include "xevector4.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ios>
#include <vector>

namespace
{
XeTrace::BlockTimerStatHandle sFTMProcessMessages("Process Messages");

template <typename T>
T readLittleEndian(const std::uint8_t* at, EMsgVariableType type)
{
    T value;
    htolememcpy(&value, at, type, sizeof(T));
    return value;
}

template <typename T, std::size_t N>
bool allFinite(const T (&values)[N])
{
    for (T v : values)
    {
        if (!std::isfinite(v))
        {
            return false;
        }
    }
    return true;
}
} // namespace

XeTemplateMessageReader::XeTemplateMessageReader(const message_template_number_map_t& templates)
    : mMessageNumbers(templates)
{
}

XeTemplateMessageReader::~XeTemplateMessageReader() = default;

XeMessageTemplate* XeTemplateMessageReader::decodeTemplate(const std::uint8_t* buffer,
                                                                 std::int32_t buffer_size)
{
    if (buffer_size <= 0)
    {
        XE_WARNS() << "No message waiting for decode!";
        return nullptr;
    }
    // The message system hands over at least 7 bytes; a shorter packet has
    // no message number at all.
    auto too_short = [buffer_size]() -> XeMessageTemplate* {
        XE_WARNS() << "Packet with unusable length received (too short): " << buffer_size;
        return nullptr;
    };
    if (buffer_size < 7)
    {
        return too_short();
    }
    std::uint32_t number = buffer[6];
    if (number == 0xFF)
    {
        if (buffer_size < 8)
        {
            return too_short();
        }
        number = 0xFF00 + buffer[7];
        if (buffer[7] == 0xFF)
        {
            if (buffer_size < 10)
            {
                return too_short();
            }
            number = 0xFFFF0000u | (static_cast<std::uint32_t>(buffer[8]) << 8) | buffer[9];
        }
    }

    auto found = mMessageNumbers.find(number);
    if (found != mMessageNumbers.end() && found->second)
    {
        return found->second;
    }
    XE_WARNS_ONCE() << "Message #" << std::hex << number << std::dec
                    << " received but not registered!";
    return nullptr;
}

bool XeTemplateMessageReader::validateMessage(const std::uint8_t* buffer, std::int32_t buffer_size,
                                              const XeHost& sender, bool trusted)
{
    mReceiveSize = buffer_size;
    XeMessageTemplate* found = decodeTemplate(buffer, buffer_size);
    mCurrentRMessageTemplate = found;
    if (!found)
    {
        return false;
    }
    ++mCurrentRMessageTemplate->mReceiveCount;

    if (isBanned(trusted))
    {
        XE_WARNS("Messaging") << "XeMessageSystem::checkMessages received banned message "
                              << found->getName() << " from " << (trusted ? "trusted " : "untrusted ")
                              << sender;
        return false;
    }
    if (isUdpBanned())
    {
        XE_WARNS() << "Received UDP black listed message " << found->getName() << " from " << sender;
        return false;
    }
    return true;
}

bool XeTemplateMessageReader::readMessage(const std::uint8_t* buffer, const XeHost& sender)
{
    return decodeData(buffer, sender);
}

bool XeTemplateMessageReader::isTrusted() const
{
    return mCurrentRMessageTemplate && mCurrentRMessageTemplate->getTrust() == MT_TRUST;
}

bool XeTemplateMessageReader::isBanned(bool trusted_source) const
{
    return mCurrentRMessageTemplate && mCurrentRMessageTemplate->isBanned(trusted_source);
}

bool XeTemplateMessageReader::isUdpBanned() const
{
    return mCurrentRMessageTemplate &&
           mCurrentRMessageTemplate->getDeprecation() == MD_UDPBLACKLISTED;
}

void XeTemplateMessageReader::logRanOffEndOfPacket(const XeHost& sender, std::int64_t position,
                                                   std::int64_t wanted)
{
    XE_WARNS() << "Ran off end of packet " << mCurrentRMessageTemplate->getName() << " from "
               << sender << " trying to read " << wanted << " bytes at position " << position
               << " going past packet end at " << mReceiveSize;
    if (mCoreLink.verboseLog && mCoreLink.verboseLog())
    {
        XE_INFOS() << "MSG: -> " << sender << "\tREAD PAST END:\t"
                   << mCurrentRMessageTemplate->getName();
    }
    if (mCoreLink.callExceptionFunc)
    {
        mCoreLink.callExceptionFunc(EXCEPTION_RAN_OFF_END);
    }
}

bool XeTemplateMessageReader::decodeData(const std::uint8_t* buffer, const XeHost& sender)
{
    XeTrace::BlockTimer timer(sFTMProcessMessages);
    const XeTimer decode_timer;

    mCurrentRMessageData.reset();
    if (!mCurrentRMessageTemplate || mReceiveSize < 7)
    {
        return false;
    }
    const std::int64_t end = mReceiveSize;
    // 64 bits: lengths read from the packet may move the position far past
    // its end without wrapping.
    std::int64_t position = 6 + static_cast<std::int64_t>(buffer[5]) +
                            mCurrentRMessageTemplate->getFrequency();
    mCurrentRMessageData = std::make_unique<XeMsgData>(mCurrentRMessageTemplate->getName());

    for (const auto& block : mCurrentRMessageTemplate->mMemberBlocks)
    {
        std::int32_t repeat = 0;
        switch (block->getType())
        {
        case MBT_SINGLE:
            repeat = 1;
            break;
        case MBT_MULTIPLE:
            repeat = block->getCount() & 0xFF;
            break;
        case MBT_VARIABLE:
            if (position < end)
            {
                repeat = buffer[position++];
            }
            break;
        default:
            XE_ERRS() << "Unknown block type";
        }

        for (std::int32_t i = 0; i < repeat; ++i)
        {
            XeMsgBlkData* instance = mCurrentRMessageData->addBlock(
                std::make_unique<XeMsgBlkData>(block->getName(), repeat), i);
            for (const auto& variable : block->mMemberVariables)
            {
                const char* varname = variable->getName();
                const std::int32_t size = variable->getSize();
                if (variable->getType() == MVT_VARIABLE)
                {
                    std::int64_t length = 0;
                    if (position + size > end)
                    {
                        logRanOffEndOfPacket(sender, position, size);
                    }
                    else if (size == 1)
                    {
                        length = buffer[position];
                    }
                    else if (size == 2)
                    {
                        length = readLittleEndian<std::uint16_t>(buffer + position, MVT_U16);
                    }
                    else if (size == 4)
                    {
                        length = readLittleEndian<std::uint32_t>(buffer + position, MVT_U32);
                    }
                    else
                    {
                        XE_ERRS() << "Attempting to read variable field with unknown size of "
                                  << size;
                    }

                    if (position + size + length > end)
                    {
                        logRanOffEndOfPacket(sender, position + size, length);
                        instance->addData(varname, nullptr, 0, MVT_VARIABLE);
                    }
                    else
                    {
                        instance->addData(varname, buffer + position + size,
                                          static_cast<std::int32_t>(length), MVT_VARIABLE);
                    }
                    position += size + length;
                }
                else
                {
                    if (position + size <= end)
                    {
                        instance->addData(varname, buffer + position, size, variable->getType());
                    }
                    else
                    {
                        logRanOffEndOfPacket(sender, position, size);
                        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(size), 0);
                        instance->addData(varname, zeros.data(), size, variable->getType());
                    }
                    position += size;
                }
            }
        }
    }

    if (mCurrentRMessageData->mMemberBlocks.empty() && !mCurrentRMessageTemplate->mMemberBlocks.empty())
    {
        XE_DEBUGS() << "Empty message '" << mCurrentRMessageTemplate->getName() << "' (no blocks)";
        return false;
    }
    // The template stays current through the handler unless it cleared
    // the message.
    XeMessageTemplate* decoded = mCurrentRMessageTemplate;
    if (!decoded->callHandlerFunc(mCoreLink.system))
    {
        XE_WARNS() << "Message from " << sender << " with no handler function received: " << decoded->getName();
    }
    // Decoding and handling, for the message system's receive counts and summary.
    const float seconds = decode_timer.elapsedSeconds();
    decoded->mDecodeTimeThisFrame += seconds;
    ++decoded->mTotalDecoded;
    decoded->mTotalDecodeTime += seconds;
    decoded->mMaxDecodeTimePerMsg = std::max(decoded->mMaxDecodeTimePerMsg, seconds);
    return true;
}

void XeTemplateMessageReader::getData(const char* blockname, const char* varname, void* datap,
                                      std::int32_t size, std::int32_t blocknum,
                                      std::int32_t max_size)
{
    if (mReceiveSize == -1)
    {
        XE_ERRS() << "No message waiting for decode 2!";
    }
    if (!mCurrentRMessageData)
    {
        XE_ERRS() << "Invalid mCurrentMessageData in getData!";
    }
    const char* message = mCurrentRMessageData->getName();
    const XeMessageBlock* template_block =
        mCurrentRMessageTemplate ? mCurrentRMessageTemplate->getBlock(blockname) : nullptr;
    const XeMessageVariable* template_var =
        template_block ? template_block->getVariable(varname) : nullptr;

    // Asking for a name the template lacks is a code error; a received
    // packet lacking an instance or carrying another length is not, and
    // must not let a peer end the program.
    const XeMsgBlkData* instance = mCurrentRMessageData->findBlock(blockname, blocknum);
    if (!instance)
    {
        if (!template_block)
        {
            XE_ERRS() << "Block " << blockname << " #" << blocknum << " not in message " << message;
        }
        XE_WARNS() << "Block " << blockname << " #" << blocknum << " not in message " << message;
        if (datap && size > 0)
        {
            std::memset(datap, 0, static_cast<std::size_t>(size));
        }
        return;
    }
    const XeMsgVarData* value = instance->mMemberVarData.find(varname);
    if (!value || !template_var)
    {
        XE_ERRS() << "Variable " << varname << " not in message " << message << " block "
                  << blockname;
    }
    const std::int32_t stored = value->getSize();
    if (size != 0 && size != stored)
    {
        if (template_var->getType() != MVT_VARIABLE)
        {
            XE_ERRS() << "Msg " << message << " variable " << varname << " is size " << stored
                      << " but copying into buffer of size " << size;
        }
        XE_WARNS() << "Msg " << message << " variable " << varname << " is size " << stored
                   << " but copying into buffer of size " << size;
        std::memset(datap, 0, static_cast<std::size_t>(size));
        return;
    }
    std::int32_t copy = stored;
    if (stored > max_size)
    {
        XE_WARNS() << "Msg " << message << " variable " << varname << " is size " << stored
                   << " but truncated to max size of " << max_size;
        copy = max_size;
    }
    if (copy > 0 && value->getData())
    {
        std::memcpy(datap, value->getData(), static_cast<std::size_t>(copy));
    }
}

void XeTemplateMessageReader::getBinaryData(const char* block, const char* var, void* datap,
                                            std::int32_t size, std::int32_t blocknum,
                                            std::int32_t max_size)
{
    getData(block, var, datap, size, blocknum, max_size);
}

void XeTemplateMessageReader::getBOOL(const char* block, const char* var, bool& data,
                                      std::int32_t blocknum)
{
    std::uint8_t value = 0;
    getData(block, var, &value, 1, blocknum, MAX_SIZE);
    data = value != 0;
}

void XeTemplateMessageReader::getS8(const char* block, const char* var, std::int8_t& data,
                                    std::int32_t blocknum)
{
    getData(block, var, &data, 1, blocknum, MAX_SIZE);
}

void XeTemplateMessageReader::getU8(const char* block, const char* var, std::uint8_t& data,
                                    std::int32_t blocknum)
{
    getData(block, var, &data, 1, blocknum, MAX_SIZE);
}

void XeTemplateMessageReader::getS16(const char* block, const char* var, std::int16_t& data,
                                     std::int32_t blocknum)
{
    getData(block, var, &data, 2, blocknum, MAX_SIZE);
}

void XeTemplateMessageReader::getU16(const char* block, const char* var, std::uint16_t& data,
                                     std::int32_t blocknum)
{
    getData(block, var, &data, 2, blocknum, MAX_SIZE);
}

void XeTemplateMessageReader::getS32(const char* block, const char* var, std::int32_t& data,
                                     std::int32_t blocknum)
{
    getData(block, var, &data, 4, blocknum, MAX_SIZE);
}

void XeTemplateMessageReader::getU32(const char* block, const char* var, std::uint32_t& data,
                                     std::int32_t blocknum)
{
    getData(block, var, &data, 4, blocknum, MAX_SIZE);
}

void XeTemplateMessageReader::getU64(const char* block, const char* var, std::uint64_t& data,
                                     std::int32_t blocknum)
{
    getData(block, var, &data, 8, blocknum, MAX_SIZE);
}

template <typename T, std::size_t N>
bool XeTemplateMessageReader::getFinite(const char* block, const char* var, T (&v)[N],
                                        std::int32_t blocknum, const char* getter)
{
    getData(block, var, v, sizeof(v), blocknum, MAX_SIZE);
    if (allFinite(v))
    {
        return true;
    }
    XE_WARNS() << "non-finite in " << getter << " " << block << " " << var;
    return false;
}

void XeTemplateMessageReader::getF32(const char* block, const char* var, float& data,
                                     std::int32_t blocknum)
{
    float v[1];
    data = getFinite(block, var, v, blocknum, "getF32Fast") ? v[0] : 0.f;
}

void XeTemplateMessageReader::getF64(const char* block, const char* var, double& data,
                                     std::int32_t blocknum)
{
    double v[1];
    data = getFinite(block, var, v, blocknum, "getF64Fast") ? v[0] : 0.0;
}

void XeTemplateMessageReader::getVector3(const char* block, const char* var, XeVector3& vec,
                                         std::int32_t blocknum)
{
    float v[3];
    const bool finite = getFinite(block, var, v, blocknum, "getVector3Fast");
    vec = finite ? XeVector3(v[0], v[1], v[2]) : XeVector3();
}

void XeTemplateMessageReader::getVector4(const char* block, const char* var, XeVector4& vec,
                                         std::int32_t blocknum)
{
    float v[4];
    const bool finite = getFinite(block, var, v, blocknum, "getVector4Fast");
    vec = finite ? XeVector4(v[0], v[1], v[2], v[3]) : XeVector4(0.f, 0.f, 0.f, 0.f);
}

void XeTemplateMessageReader::getVector3d(const char* block, const char* var, XeVector3d& vec,
                                          std::int32_t blocknum)
{
    double v[3];
    const bool finite = getFinite(block, var, v, blocknum, "getVector3dFast");
    vec = finite ? XeVector3d(v[0], v[1], v[2]) : XeVector3d(0.0, 0.0, 0.0);
}

void XeTemplateMessageReader::getQuat(const char* block, const char* var, XeQuaternion& q,
                                      std::int32_t blocknum)
{
    float v[3];
    if (!getFinite(block, var, v, blocknum, "getQuatFast"))
    {
        q.loadIdentity();
        return;
    }
    q.unpackFromVector3(XeVector3(v[0], v[1], v[2]));
}

void XeTemplateMessageReader::getUUID(const char* block, const char* var, XeUUID& uuid,
                                      std::int32_t blocknum)
{
    getData(block, var, uuid.mData, XeUUID::UUID_BYTES, blocknum, MAX_SIZE);
}

void XeTemplateMessageReader::getIPAddr(const char* block, const char* var, std::uint32_t& ip,
                                        std::int32_t blocknum)
{
    getData(block, var, &ip, 4, blocknum, MAX_SIZE);
}

void XeTemplateMessageReader::getIPPort(const char* block, const char* var, std::uint16_t& port,
                                        std::int32_t blocknum)
{
    std::uint8_t bytes[2];
    getData(block, var, bytes, 2, blocknum, MAX_SIZE);
    port = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

void XeTemplateMessageReader::getString(const char* block, const char* var, std::string& outstr,
                                        std::int32_t blocknum)
{
    char buffer[MAX_STRING + 1] = {};
    getData(block, var, buffer, 0, blocknum, MAX_STRING);
    outstr = buffer;
}

void XeTemplateMessageReader::getString(const char* block, const char* var,
                                        std::int32_t buffer_size, char* buffer,
                                        std::int32_t blocknum)
{
    if (buffer_size <= 0 || !buffer)
    {
        return;
    }
    buffer[0] = 0;
    getData(block, var, buffer, 0, blocknum, buffer_size);
    buffer[buffer_size - 1] = 0;
}

std::int32_t XeTemplateMessageReader::getNumberOfBlocks(const char* blockname)
{
    if (mReceiveSize == -1)
    {
        XE_ERRS() << "No message waiting for decode 3!";
    }
    if (!mCurrentRMessageData)
    {
        XE_ERRS() << "Invalid mCurrentRMessageData in getData!";
    }
    const XeMsgBlkData* first = mCurrentRMessageData->findBlock(blockname, 0);
    return first ? first->mBlockNumber : 0;
}

std::int32_t XeTemplateMessageReader::sizeOf(const char* blockname, std::int32_t blocknum,
                                             const char* varname, bool single_only,
                                             const char* no_message_text)
{
    if (mReceiveSize == -1)
    {
        XE_ERRS() << no_message_text;
    }
    if (!mCurrentRMessageData)
    {
        XE_ERRS() << "Invalid mCurrentRMessageData in getData!";
    }
    const char* message = mCurrentRMessageData->getName();
    const XeMsgBlkData* instance = mCurrentRMessageData->findBlock(blockname, blocknum);
    if (!instance)
    {
        XE_INFOS() << "Block " << blockname << " not in message " << message;
        return -1;
    }
    const XeMsgVarData* value = instance->mMemberVarData.find(varname);
    if (!value)
    {
        XE_INFOS() << "Variable " << varname << " not in message " << message << " block "
                   << blockname;
        return -2;
    }
    if (single_only)
    {
        const XeMessageBlock* template_block = mCurrentRMessageTemplate->getBlock(blockname);
        if (!template_block || template_block->getType() != MBT_SINGLE)
        {
            XE_ERRS() << "Block " << blockname
                      << " isn't type MBT_SINGLE, use getSize with blocknum argument!";
        }
    }
    return value->getSize();
}

std::int32_t XeTemplateMessageReader::getSize(const char* blockname, const char* varname)
{
    return sizeOf(blockname, 0, varname, true, "No message waiting for decode 4!");
}

std::int32_t XeTemplateMessageReader::getSize(const char* blockname, std::int32_t blocknum,
                                              const char* varname)
{
    return sizeOf(blockname, blocknum, varname, false, "No message waiting for decode 5!");
}

void XeTemplateMessageReader::clearMessage()
{
    mReceiveSize = -1;
    mCurrentRMessageTemplate = nullptr;
    mCurrentRMessageData.reset();
}

const char* XeTemplateMessageReader::getMessageName() const
{
    return mCurrentRMessageTemplate ? mCurrentRMessageTemplate->getName() : "";
}

void XeTemplateMessageReader::copyToBuilder(XeMessageBuilder& builder) const
{
    if (mCurrentRMessageTemplate && mCurrentRMessageData)
    {
        builder.copyFromMessageData(*mCurrentRMessageData);
    }
}
