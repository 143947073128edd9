#include "xemsgdata.h"

#include "xeerror.h"

namespace
{
bool isRawBytes(EMsgVariableType type)
{
    return type == MVT_FIXED || type == MVT_VARIABLE;
}
} // namespace

void XeMsgVarData::addData(const void* indata, std::int32_t size, EMsgVariableType type,
                           std::int32_t data_size)
{
    mSize = size;
    mDataSize = data_size;
    if (!isRawBytes(type) && !isRawBytes(mType) && type != mType)
    {
        XE_WARNS_ONCE("Messaging") << "Type mismatch in XeMsgVarData::addData for " << mName
                                   << " mType = " << mType << " type = " << type << " ";
    }
    if (size > 0)
    {
        mData.assign(static_cast<std::size_t>(size), 0);
        htolememcpy(mData.data(), indata, mType, static_cast<std::size_t>(size));
    }
}
