#include "xemessagetemplate.h"

#include "xeerror.h"
#include "xemessagestringtable.h"

#include <bit>
#include <cstring>

// Every multi-byte field is little-endian on the wire; on such a host the
// wire copy is a plain copy.
static_assert(std::endian::native == std::endian::little,
              "htolememcpy needs byte swapping on this host");

namespace
{
// The length a type must have: 0 for any length, -2 for any even length.
std::int32_t requiredSize(EMsgVariableType type)
{
    switch (type)
    {
    case MVT_U16:
    case MVT_S16:
        return 2;
    case MVT_U32:
    case MVT_S32:
    case MVT_F32:
        return 4;
    case MVT_U64:
    case MVT_S64:
    case MVT_F64:
    case MVT_U16Quad:
        return 8;
    case MVT_VECTOR3:
    case MVT_QUATERNION:
        return 12;
    case MVT_VECTOR3D:
        return 24;
    case MVT_VECTOR4:
        return 16;
    case MVT_U16Triple:
        return 6;
    case MVT_S16Sequence:
        return -2;
    default:
        return 0;
    }
}
} // namespace

void* htolememcpy(void* vs, const void* vct, EMsgVariableType type, std::size_t n)
{
    const std::int32_t required = requiredSize(type);
    const bool fits = required == 0 || (required == -2 && n % 2 == 0) ||
                      (required > 0 && n == static_cast<std::size_t>(required));
    if (!fits)
    {
        XE_ERRS() << "Size argument passed to htolememcpy doesn't match swizzle type size";
    }
    if (n != 0)
    {
        std::memcpy(vs, vct, n);
    }
    return vs;
}

const char* xe_deprecation_keyword(std::int32_t deprecation)
{
    switch (deprecation)
    {
    case MD_NOTDEPRECATED:
        return "NotDeprecated";
    case MD_UDPDEPRECATED:
        return "UDPDeprecated";
    case MD_UDPBLACKLISTED:
        return "UDPBlackListed";
    case MD_DEPRECATED:
        return "Deprecated";
    default:
        return "";
    }
}

XeMessageVariable::XeMessageVariable(const char* name, EMsgVariableType type, std::int32_t size)
    : mName(xe_intern_message_name(name)), mType(type), mSize(size)
{
}

XeMessageBlock::XeMessageBlock(const char* name, EMsgBlockType type, std::int32_t count)
    : mName(xe_intern_message_name(name)), mType(type), mNumber(count)
{
}

void XeMessageBlock::addVariable(const char* name, EMsgVariableType type, std::int32_t size)
{
    auto variable = std::make_unique<XeMessageVariable>(name, type, size);
    std::unique_ptr<XeMessageVariable>& slot = mMemberVariables[variable->getName()];
    if (slot)
    {
        XE_ERRS() << variable->getName() << " has already been used as a variable name!";
    }
    slot = std::move(variable);
    if (type == MVT_VARIABLE)
    {
        mTotalSize = -1;
    }
    else if (mTotalSize != -1)
    {
        mTotalSize += size;
    }
}

const XeMessageVariable* XeMessageBlock::getVariable(const char* name) const
{
    const auto* found = mMemberVariables.find(name);
    return found ? found->get() : nullptr;
}

XeMessageTemplate::XeMessageTemplate(const char* name, std::uint32_t message_number,
                                     EMsgFrequency freq)
    : mName(xe_intern_message_name(name)), mFrequency(freq), mMessageNumber(message_number)
{
}

void XeMessageTemplate::addBlock(XeMessageBlock* blockp)
{
    std::unique_ptr<XeMessageBlock> block(blockp);
    std::unique_ptr<XeMessageBlock>& slot = mMemberBlocks[block->getName()];
    if (slot)
    {
        XE_ERRS() << "Block " << block->getName() << " has already been used as a block name!";
    }
    const bool fixed_block = block->getTotalSize() != -1 &&
                             (block->getType() == MBT_SINGLE || block->getType() == MBT_MULTIPLE);
    if (mTotalSize != -1 && fixed_block)
    {
        mTotalSize += block->getCount() * block->getTotalSize();
    }
    else
    {
        mTotalSize = -1;
    }
    slot = std::move(block);
}

const XeMessageBlock* XeMessageTemplate::getBlock(const char* name) const
{
    const auto* found = mMemberBlocks.find(name);
    return found ? found->get() : nullptr;
}

void XeMessageTemplate::banUdp()
{
    if (mDeprecation == MD_DEPRECATED)
    {
        XE_INFOS() << mName << " is already more deprecated than UDPBlackListed";
        return;
    }
    XE_INFOS() << "Setting " << mName << " to UDPBlackListed was "
               << xe_deprecation_keyword(mDeprecation);
    mDeprecation = MD_UDPBLACKLISTED;
}
