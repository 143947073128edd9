#include "xetemplatemessagebuilder.h"

#include "xeerror.h"
#include "xemsgdata.h"
#include "xequaternion.h"
#include "xeuuid.h"
#include "xevector3.h"
#include "xevector3d.h"
#include "xevector4.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
std::uint8_t sCompressedBuffer[XeTemplateMessageBuilder::ZERO_CODE_BUFFER_SIZE];

// Writes a length prefix of the given width, little-endian.
bool writePrefix(std::uint8_t* at, std::int32_t width, std::int32_t size)
{
    const auto value = static_cast<std::uint32_t>(size);
    switch (width)
    {
    case 1:
        at[0] = static_cast<std::uint8_t>(value);
        return true;
    case 2:
    {
        const auto v16 = static_cast<std::uint16_t>(value);
        htolememcpy(at, &v16, MVT_U16, 2);
        return true;
    }
    case 4:
        htolememcpy(at, &value, MVT_U32, 4);
        return true;
    default:
        return false;
    }
}
} // namespace

XeTemplateMessageBuilder::XeTemplateMessageBuilder(const message_template_name_map_t& templates)
    : mMessageTemplates(templates)
{
}

XeTemplateMessageBuilder::~XeTemplateMessageBuilder() = default;

void XeTemplateMessageBuilder::resetVariables(XeMsgBlkData* block, const XeMessageBlock* template_block)
{
    for (const auto& variable : template_block->mMemberVariables)
    {
        block->mMemberVarData[variable->getName()] = XeMsgVarData(variable->getName(), variable->getType());
    }
}

void XeTemplateMessageBuilder::newMessage(const char* name)
{
    mbSBuilt = false;
    mbSClear = false;
    mSendTotal = 0;
    mCurrentSMessageData.reset();

    auto found = mMessageTemplates.find(name);
    if (found == mMessageTemplates.end() || found->second == nullptr)
    {
        XE_ERRS() << "newMessage - Message " << name << " not registered";
    }
    mCurrentSMessageTemplate = found->second;
    mCurrentSMessageData = std::make_unique<XeMsgData>(name);
    mCurrentSMessageName = name;
    mCurrentSDataBlock = nullptr;
    mCurrentSBlockName = nullptr;

    if (mCurrentSMessageTemplate->getDeprecation() != MD_NOTDEPRECATED)
    {
        XE_WARNS() << "Sending deprecated message " << name;
    }
    for (const auto& block : mCurrentSMessageTemplate->mMemberBlocks)
    {
        mCurrentSMessageData->addBlock(std::make_unique<XeMsgBlkData>(block->getName(), 0), 0);
    }
}

void XeTemplateMessageBuilder::nextBlock(const char* blockname)
{
    if (!mCurrentSMessageTemplate)
    {
        XE_ERRS() << "newMessage not called prior to setBlock";
    }
    const XeMessageBlock* template_block = mCurrentSMessageTemplate->getBlock(blockname);
    if (!template_block)
    {
        XE_ERRS() << "XeTemplateMessageBuilder::nextBlock " << blockname << " not a block in "
                  << mCurrentSMessageTemplate->getName();
    }
    XeMsgBlkData* first = mCurrentSMessageData->findBlock(blockname, 0);
    const std::int32_t count = first->mBlockNumber;
    if (count == 0)
    {
        first->mBlockNumber = 1;
        mCurrentSDataBlock = first;
        mCurrentSBlockName = blockname;
        resetVariables(first, template_block);
        return;
    }
    if (template_block->getType() == MBT_SINGLE)
    {
        XE_ERRS() << "XeTemplateMessageBuilder::nextBlock called multiple times"
                  << " for " << blockname << " but is type MBT_SINGLE";
    }
    if (template_block->getType() == MBT_MULTIPLE && count == template_block->getCount())
    {
        XE_ERRS() << "XeTemplateMessageBuilder::nextBlock called " << count << " times for " << blockname
                  << " exceeding " << template_block->getCount() << " specified in type MBT_MULTIPLE.";
    }
    first->mBlockNumber = count + 1;
    if (first->mBlockNumber > MAX_BLOCK_INSTANCES)
    {
        XE_ERRS() << "Trying to pack too many blocks into MBT_VARIABLE type "
                  << "(limited to " << MAX_BLOCK_INSTANCES << ")";
    }
    mCurrentSDataBlock =
        mCurrentSMessageData->addBlock(std::make_unique<XeMsgBlkData>(blockname, first->mBlockNumber), count);
    mCurrentSBlockName = blockname;
    resetVariables(mCurrentSDataBlock, template_block);
}

bool XeTemplateMessageBuilder::removeLastBlock()
{
    if (!mCurrentSBlockName || !mCurrentSMessageData || !mCurrentSMessageTemplate)
    {
        return false;
    }
    XeMsgBlkData* first = mCurrentSMessageData->findBlock(mCurrentSBlockName, 0);
    if (!first || first->mBlockNumber == 0)
    {
        return false;
    }
    if (first->mBlockNumber == 1)
    {
        XE_WARNS() << "not blowing away the only block of message " << mCurrentSMessageName
                   << ". Block: " << mCurrentSBlockName << ". Number: " << 1;
        return false;
    }
    const XeMessageBlock* template_block = mCurrentSMessageTemplate->getBlock(mCurrentSBlockName);
    for (const auto& variable : template_block->mMemberVariables)
    {
        mSendTotal -= variable->getSize();
    }
    const std::int32_t last = first->mBlockNumber - 1;
    mCurrentSMessageData->removeBlock(mCurrentSBlockName, last);
    first->mBlockNumber = last;
    // Nothing may be added until the next nextBlock.
    mCurrentSDataBlock = nullptr;
    return true;
}

void XeTemplateMessageBuilder::addData(const char* varname, const void* data, EMsgVariableType type,
                                       std::int32_t size)
{
    if (!mCurrentSMessageTemplate)
    {
        XE_ERRS() << "newMessage not called prior to addData";
    }
    if (!mCurrentSDataBlock)
    {
        XE_ERRS() << "setBlock not called prior to addData";
    }
    const XeMessageBlock* template_block = mCurrentSMessageTemplate->getBlock(mCurrentSBlockName);
    const XeMessageVariable* variable = template_block->getVariable(varname);
    if (!variable)
    {
        XE_ERRS() << varname << " not a variable in block " << mCurrentSBlockName << " of "
                  << mCurrentSMessageTemplate->getName();
    }

    if (variable->getType() == MVT_VARIABLE)
    {
        std::vector<std::uint8_t> clamped;
        if (variable->getSize() == 1 && size > 255)
        {
            XE_WARNS() << "Field " << varname << " is a Variable 1 but program "
                       << "attempted to stuff more than 255 bytes in "
                       << "(" << size << ").  Clamping size and truncating data.";
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            clamped.assign(bytes, bytes + 255);
            clamped[254] = 0; // a cut string stays terminated
            data = clamped.data();
            size = 255;
        }
        mCurrentSDataBlock->addData(varname, data, size, type, variable->getSize());
    }
    else
    {
        if (size != variable->getSize())
        {
            XE_ERRS() << varname << " is type MVT_FIXED but request size " << size
                      << " doesn't match template size " << variable->getSize();
        }
        mCurrentSDataBlock->addData(varname, data, size, type);
    }
    mSendTotal += size;
}

void XeTemplateMessageBuilder::addBinaryData(const char* varname, const void* data, std::int32_t size)
{
    addData(varname, data, MVT_FIXED, size);
}

void XeTemplateMessageBuilder::addBOOL(const char* varname, bool b)
{
    const std::uint8_t value = b ? 1 : 0;
    addData(varname, &value, MVT_BOOL, 1);
}

void XeTemplateMessageBuilder::addS8(const char* varname, std::int8_t s)
{
    addData(varname, &s, MVT_S8, 1);
}

void XeTemplateMessageBuilder::addU8(const char* varname, std::uint8_t u)
{
    addData(varname, &u, MVT_U8, 1);
}

void XeTemplateMessageBuilder::addS16(const char* varname, std::int16_t i)
{
    addData(varname, &i, MVT_S16, 2);
}

void XeTemplateMessageBuilder::addU16(const char* varname, std::uint16_t i)
{
    addData(varname, &i, MVT_U16, 2);
}

void XeTemplateMessageBuilder::addF32(const char* varname, float f)
{
    addData(varname, &f, MVT_F32, 4);
}

void XeTemplateMessageBuilder::addS32(const char* varname, std::int32_t s)
{
    addData(varname, &s, MVT_S32, 4);
}

void XeTemplateMessageBuilder::addU32(const char* varname, std::uint32_t u)
{
    addData(varname, &u, MVT_U32, 4);
}

void XeTemplateMessageBuilder::addU64(const char* varname, std::uint64_t lu)
{
    addData(varname, &lu, MVT_U64, 8);
}

void XeTemplateMessageBuilder::addF64(const char* varname, double d)
{
    addData(varname, &d, MVT_F64, 8);
}

void XeTemplateMessageBuilder::addVector3(const char* varname, const XeVector3& vec)
{
    const float v[3] = {vec.x, vec.y, vec.z};
    addData(varname, v, MVT_VECTOR3, sizeof(v));
}

void XeTemplateMessageBuilder::addVector4(const char* varname, const XeVector4& vec)
{
    const float v[4] = {vec.x, vec.y, vec.z, vec.w};
    addData(varname, v, MVT_VECTOR4, sizeof(v));
}

void XeTemplateMessageBuilder::addVector3d(const char* varname, const XeVector3d& vec)
{
    const double v[3] = {vec.x, vec.y, vec.z};
    addData(varname, v, MVT_VECTOR3D, sizeof(v));
}

void XeTemplateMessageBuilder::addQuat(const char* varname, const XeQuaternion& quat)
{
    const XeVector3 packed = quat.packToVector3();
    const float v[3] = {packed.x, packed.y, packed.z};
    addData(varname, v, MVT_QUATERNION, sizeof(v));
}

void XeTemplateMessageBuilder::addUUID(const char* varname, const XeUUID& uuid)
{
    addData(varname, uuid.mData, MVT_UUID, XeUUID::UUID_BYTES);
}

void XeTemplateMessageBuilder::addIPAddr(const char* varname, std::uint32_t ip)
{
    addData(varname, &ip, MVT_IP_ADDR, 4);
}

void XeTemplateMessageBuilder::addIPPort(const char* varname, std::uint16_t port)
{
    // Ports go out big-endian.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(port >> 8),
                                   static_cast<std::uint8_t>(port & 0xFF)};
    addData(varname, bytes, MVT_IP_PORT, 2);
}

void XeTemplateMessageBuilder::addString(const char* varname, const std::string& s)
{
    if (s.empty())
    {
        addData(varname, nullptr, MVT_VARIABLE, 0);
    }
    else
    {
        addData(varname, s.c_str(), MVT_VARIABLE, static_cast<std::int32_t>(s.size()) + 1);
    }
}

void XeTemplateMessageBuilder::addString(const char* varname, const char* s)
{
    if (s == nullptr)
    {
        addData(varname, nullptr, MVT_VARIABLE, 0);
    }
    else
    {
        addData(varname, s, MVT_VARIABLE, static_cast<std::int32_t>(std::strlen(s)) + 1);
    }
}

bool XeTemplateMessageBuilder::isMessageFull(const char* blockname) const
{
    if (mSendTotal > MAX_DATA_BYTES)
    {
        return true;
    }
    if (!blockname || !mCurrentSMessageTemplate)
    {
        return false;
    }
    const XeMessageBlock* template_block = mCurrentSMessageTemplate->getBlock(blockname);
    if (!template_block)
    {
        XE_ERRS() << "XeTemplateMessageBuilder::isMessageFull " << blockname << " not a block in "
                  << mCurrentSMessageTemplate->getName();
    }
    std::int32_t limit = 1;
    if (template_block->getType() == MBT_MULTIPLE)
    {
        limit = template_block->getCount();
    }
    else if (template_block->getType() == MBT_VARIABLE)
    {
        limit = MAX_BLOCK_INSTANCES;
    }
    const XeMsgBlkData* first = mCurrentSMessageData->findBlock(blockname, 0);
    return first && first->mBlockNumber >= limit;
}

std::uint32_t XeTemplateMessageBuilder::buildBlock(std::uint8_t* buffer, std::int32_t buffer_size,
                                                   const XeMessageBlock* template_data) const
{
    const XeMsgBlkData* first = mCurrentSMessageData->findBlock(template_data->getName(), 0);
    const std::int32_t count = first ? first->mBlockNumber : 0;
    std::int32_t offset = 0;
    auto ensure = [&](std::int32_t needed)
    {
        if (offset + needed >= buffer_size)
        {
            XE_ERRS() << "buildBlock failed. "
                      << "Attempted to pack " << (offset + needed) << " bytes into a buffer with size "
                      << buffer_size << ".";
        }
    };

    if (template_data->getType() == MBT_VARIABLE)
    {
        ensure(1);
        buffer[offset++] = static_cast<std::uint8_t>(count);
    }
    else if (template_data->getType() == MBT_MULTIPLE && count != template_data->getCount())
    {
        XE_ERRS() << "Block " << template_data->getName() << " is type MBT_MULTIPLE but only has data for "
                  << count << " out of its " << template_data->getCount() << " blocks";
    }

    for (std::int32_t i = 0; i < count; ++i)
    {
        const XeMsgBlkData* instance = mCurrentSMessageData->findBlock(template_data->getName(), i);
        for (const XeMsgVarData& value : instance->mMemberVarData)
        {
            if (value.getSize() == -1)
            {
                XE_ERRS() << "The variable " << value.getName() << " in block " << template_data->getName()
                          << " of message " << mCurrentSMessageName
                          << " wasn't set prior to buildMessage call";
            }
            const std::int32_t width = value.getDataSize();
            if (width != -1)
            {
                ensure(std::max<std::int32_t>(width, 0));
                if (!writePrefix(buffer + offset, width, value.getSize()))
                {
                    XE_ERRS() << "Attempting to build variable field with unknown size of "
                              << value.getSize();
                }
                offset += width;
            }
            if (value.getData() && value.getSize() != 0)
            {
                ensure(value.getSize());
                std::memcpy(buffer + offset, value.getData(), value.getSize());
                offset += value.getSize();
            }
        }
    }
    return static_cast<std::uint32_t>(offset);
}

std::uint32_t XeTemplateMessageBuilder::buildMessage(std::uint8_t* buffer, std::uint32_t buffer_size,
                                                     std::uint8_t offset_to_data)
{
    if (!mCurrentSMessageTemplate)
    {
        XE_ERRS() << "newMessage not called prior to buildMessage";
    }
    // Bytes 0 to 9 hold the packet header and the longest message number.
    if (buffer_size < 10u + offset_to_data)
    {
        XE_ERRS() << "buildMessage: a buffer of size " << buffer_size << " cannot hold the message header";
    }
    const std::uint32_t number = mCurrentSMessageTemplate->getMessageNumber();
    std::uint32_t header = 0;
    buffer[5] = offset_to_data;
    switch (mCurrentSMessageTemplate->getFrequency())
    {
    case MFT_HIGH:
        buffer[6] = static_cast<std::uint8_t>(number);
        header = 7;
        break;
    case MFT_MEDIUM:
        buffer[6] = 0xFF;
        buffer[7] = static_cast<std::uint8_t>(number);
        header = 8;
        break;
    case MFT_LOW:
        buffer[6] = 0xFF;
        buffer[7] = 0xFF;
        buffer[8] = static_cast<std::uint8_t>(number >> 8);
        buffer[9] = static_cast<std::uint8_t>(number);
        header = 10;
        break;
    default:
        XE_ERRS() << "unexpected message frequency in buildMessage";
    }

    std::uint32_t position = header + offset_to_data;
    for (const auto& block : mCurrentSMessageTemplate->mMemberBlocks)
    {
        position += buildBlock(buffer + position,
                               static_cast<std::int32_t>(buffer_size) - static_cast<std::int32_t>(position),
                               block.get());
    }
    mbSBuilt = true;
    return position;
}

void XeTemplateMessageBuilder::zeroCodeCompress(std::uint8_t** data, std::int32_t* data_size)
{
    if (!mCurrentSMessageTemplate || mCurrentSMessageTemplate->getEncoding() != ME_ZEROCODED)
    {
        return;
    }
    const std::uint8_t* in = *data;
    const std::int32_t size = *data_size;
    if (size <= 6 || size > ZERO_CODE_BUFFER_SIZE)
    {
        return;
    }
    std::memcpy(sCompressedBuffer, in, 6);

    std::int32_t out = 6;
    std::uint8_t zeros = 0;
    for (std::int32_t i = 6; i < size; ++i)
    {
        // An encoding that would not fit is no gain anyway.
        if (out + 2 > ZERO_CODE_BUFFER_SIZE || out >= size)
        {
            return;
        }
        if (in[i] == 0)
        {
            if (zeros == 0)
            {
                sCompressedBuffer[out++] = 0;
            }
            if (++zeros == 255)
            {
                sCompressedBuffer[out++] = zeros;
                zeros = 0;
            }
        }
        else
        {
            if (zeros != 0)
            {
                sCompressedBuffer[out++] = zeros;
                zeros = 0;
            }
            sCompressedBuffer[out++] = in[i];
        }
    }
    if (zeros != 0)
    {
        sCompressedBuffer[out++] = zeros;
    }
    if (out < size)
    {
        sCompressedBuffer[0] |= 0x80;
        *data = sCompressedBuffer;
        *data_size = out;
    }
}

void XeTemplateMessageBuilder::clearMessage()
{
    mbSBuilt = false;
    mbSClear = true;
    mSendTotal = 0;
    mCurrentSMessageTemplate = nullptr;
    mCurrentSMessageData.reset();
    mCurrentSMessageName = nullptr;
    mCurrentSDataBlock = nullptr;
    mCurrentSBlockName = nullptr;
}

void XeTemplateMessageBuilder::copyFromMessageData(const XeMsgData& data)
{
    for_each_message_value(
        data, [this](const char* blockname) { nextBlock(blockname); },
        [this](const XeMsgVarData& value)
        { addData(value.getName(), value.getData(), value.getType(), value.getSize()); });
}
