#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../xemessage/tests/templatemessages.h"
#include "xedatapackerbinarybuffer.h"
#include "xelogcapture.h"
#include "xetextureanim.h"

namespace
{
using Bytes = std::vector<std::uint8_t>;

const char* kAnimTemplates = R"(version 2.0
{ AnimMsg Low 3 NotTrusted Unencoded { ObjectData Variable { ID U32 } { TextureAnim Variable 1 } } }
)";

Bytes block(std::uint8_t mode, std::uint8_t face, std::uint8_t columns, std::uint8_t rows)
{
    Bytes b = {mode, face, columns, rows};
    for (float v : {2.f, 8.f, 0.5f})
    {
        std::uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        b.insert(b.end(), raw, raw + 4);
    }
    return b;
}

struct Expect
{
    std::uint8_t mode;
    std::int8_t face;
    std::uint8_t columns, rows;
    float start, length, rate;
};

void expectAnim(const XeTextureAnim& anim, const Expect& e)
{
    EXPECT_EQ(anim.mMode, e.mode);
    EXPECT_EQ(anim.mFace, e.face);
    EXPECT_EQ(anim.mColumns, e.columns);
    EXPECT_EQ(anim.mRows, e.rows);
    EXPECT_FLOAT_EQ(anim.mStart, e.start);
    EXPECT_FLOAT_EQ(anim.mLength, e.length);
    EXPECT_FLOAT_EQ(anim.mRate, e.rate);
}

// A previous animation that a bad block must leave alone but for its mode.
XeTextureAnim running()
{
    XeTextureAnim anim;
    anim.mMode = XeTextureAnim::ON | XeTextureAnim::LOOP;
    anim.mFace = 2;
    anim.mColumns = 3;
    anim.mRows = 5;
    anim.mStart = 1.f;
    anim.mLength = 4.f;
    anim.mRate = 9.f;
    return anim;
}

struct Case
{
    const char* what;
    Bytes field;
    Expect message;
    Expect packer;
    const char* warning;
};

const Case kCases[] = {
    {"frame steps with zero sizes",
     block(0x01, 0xFF, 0, 0),
     {1, -1, 1, 1, 2.f, 8.f, 0.5f},
     {1, -1, 0, 0, 2.f, 8.f, 0.5f},
     nullptr},
    {"smooth keeps zero sizes",
     block(0x11, 0x03, 0, 0),
     {0x11, 3, 0, 0, 2.f, 8.f, 0.5f},
     {0x11, 3, 0, 0, 2.f, 8.f, 0.5f},
     nullptr},
    {"twelve bytes",
     Bytes(12, 0x01),
     {0, 2, 3, 5, 1.f, 4.f, 9.f},
     {0, 2, 3, 5, 1.f, 4.f, 9.f},
     "Bad size 12 for TA block, ignoring."},
    {"empty", Bytes(), {0, 2, 3, 5, 1.f, 4.f, 9.f}, {0, 2, 3, 5, 1.f, 4.f, 9.f}, nullptr},
    {"twenty bytes",
     Bytes(20, 0x01),
     {0, 2, 3, 5, 1.f, 4.f, 9.f},
     {0, 2, 3, 5, 1.f, 4.f, 9.f},
     "Bad size 20 for TA block, ignoring."},
};
} // namespace

class TextureAnim : public LogRecordsTest
{
protected:
    TemplateMessages mMessages{kAnimTemplates};
};

TEST_F(TextureAnim, BlocksFromMessagesAndPackersSetTheAnimation)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        mRecorder->mRecords.clear();
        XeTextureAnim from_message = running();
        mMessages.newMessage("AnimMsg", "ObjectData");
        mMessages.builder().addU32(iname("ID"), 1);
        mMessages.builder().addBinaryData(iname("TextureAnim"), c.field.data(),
                                          static_cast<std::int32_t>(c.field.size()));
        ASSERT_TRUE(mMessages.receive([&](XeMessageReader& r) { from_message.unpackTAMessage(r, 0); }));
        expectAnim(from_message, c.message);
        EXPECT_EQ(warnings().size(), c.warning ? 1u : 0u);
        if (c.warning)
        {
            EXPECT_EQ(count(XeError::LEVEL_WARN, c.warning), 1u);
        }

        mRecorder->mRecords.clear();
        Bytes buffer(64);
        XeDataPackerBinaryBuffer writer(buffer.data(), 64);
        ASSERT_TRUE(writer.packBinaryData(c.field.data(), static_cast<std::int32_t>(c.field.size()),
                                          "TextureAnimation"));
        XeDataPackerBinaryBuffer reader(buffer.data(), 64);
        XeTextureAnim from_packer = running();
        from_packer.unpackTAMessage(reader);
        expectAnim(from_packer, c.packer);
        if (c.warning)
        {
            EXPECT_EQ(count(XeError::LEVEL_WARN, c.warning), 1u);
        }
    }
}

TEST_F(TextureAnim, MissingPackerFieldSwitchesOffAndResetRestoresDefaults)
{
    XeTextureAnim anim = running();
    std::uint8_t two[2] = {};
    XeDataPackerBinaryBuffer reader(two, 2);
    anim.unpackTAMessage(reader);
    EXPECT_EQ(anim.mMode, 0);
    EXPECT_EQ(anim.mRows, 5);

    anim.reset();
    expectAnim(anim, {0, -1, 4, 4, 0.f, 0.f, 1.f});
}
