#include "xetextureanim.h"

#include "xedatapacker.h"
#include "xeerror.h"
#include "xemessagereader.h"
#include "xemessagestringtable.h"
#include "xemessagetemplate.h"

void XeTextureAnim::reset()
{
    mMode = 0;
    mFace = -1;
    mColumns = 4;
    mRows = 4;
    mStart = 0.f;
    mLength = 0.f;
    mRate = 1.f;
}

void XeTextureAnim::apply(const std::uint8_t* data, bool keep_zero_sizes)
{
    mMode = data[0];
    mFace = static_cast<std::int8_t>(data[1]);
    mColumns = data[2];
    mRows = data[3];
    if (!keep_zero_sizes)
    {
        mColumns = mColumns ? mColumns : 1;
        mRows = mRows ? mRows : 1;
    }
    htolememcpy(&mStart, data + 4, MVT_F32, 4);
    htolememcpy(&mLength, data + 8, MVT_F32, 4);
    htolememcpy(&mRate, data + 12, MVT_F32, 4);
}

void XeTextureAnim::unpackTAMessage(XeMessageReader& reader, std::int32_t block_num)
{
    static const char* const block = xe_intern_message_name("ObjectData");
    static const char* const field = xe_intern_message_name("TextureAnim");
    const std::int32_t size = reader.getSize(block, block_num, field);
    if (size == TA_BLOCK_SIZE)
    {
        std::uint8_t data[TA_BLOCK_SIZE];
        reader.getBinaryData(block, field, data, TA_BLOCK_SIZE, block_num);
        // Smooth animations take the sizes as they are.
        apply(data, (data[0] & SMOOTH) != 0);
        return;
    }
    if (size != 0)
    {
        XE_WARNS() << "Bad size " << size << " for TA block, ignoring.";
    }
    mMode = 0;
}

void XeTextureAnim::unpackTAMessage(XeDataPacker& dp)
{
    std::uint8_t data[TA_BLOCK_SIZE];
    std::int32_t size = 0;
    // Bounded: a longer field is refused by the packer and counts as bad.
    const bool read = dp.unpackBinaryData(data, size, "TextureAnimation", TA_BLOCK_SIZE);
    if (read && size == TA_BLOCK_SIZE)
    {
        apply(data, true);
        return;
    }
    if (!read || size != 0)
    {
        XE_WARNS() << "Bad size " << size << " for TA block, ignoring.";
    }
    mMode = 0;
}
