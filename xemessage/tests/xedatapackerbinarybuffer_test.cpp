#include "xedatapackerbinarybuffer.h"

#include "xecolor4.h"
#include "xecolor4u.h"
#include "xelogcapture.h"
#include "xemessagetestutil.h"
#include "xeuuid.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector4.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Packs a record of every field kind; the same calls measure and write.
void packRecord(XeDataPacker& packer)
{
    const std::uint8_t blob[3] = {1, 2, 3};
    XeUUID id;
    id.set("00112233-4455-6677-8899-aabbccddeeff", false);
    EXPECT_TRUE(packer.packString("name", "Name"));
    EXPECT_TRUE(packer.packBinaryData(blob, 3, "Blob"));
    EXPECT_TRUE(packer.packBinaryDataFixed(blob, 2, "Fixed"));
    EXPECT_TRUE(packer.packU8(7, "U8"));
    EXPECT_TRUE(packer.packU16(0x1234, "U16"));
    EXPECT_TRUE(packer.packS16(-2, "S16"));
    EXPECT_TRUE(packer.packU32(0x01020304, "U32"));
    EXPECT_TRUE(packer.packS32(-5, "S32"));
    EXPECT_TRUE(packer.packF32(1.5f, "F32"));
    EXPECT_TRUE(packer.packColor4(XeColor4(0.25f, 0.5f, 0.75f, 1.f), "Color"));
    EXPECT_TRUE(packer.packColor4U(XeColor4U(1, 2, 3, 4), "ColorU"));
    EXPECT_TRUE(packer.packVector2(XeVector2(1.f, 2.f), "V2"));
    EXPECT_TRUE(packer.packVector3(XeVector3(3.f, 4.f, 5.f), "V3"));
    EXPECT_TRUE(packer.packVector4(XeVector4(6.f, 7.f, 8.f, 9.f), "V4"));
    EXPECT_TRUE(packer.packUUID(id, "Id"));
}

constexpr std::int32_t kRecordSize = 5 + 7 + 2 + 1 + 2 + 2 + 4 + 4 + 4 + 16 + 4 + 8 + 12 + 16 + 16;
} // namespace

TEST(DataPackerBinary, FieldLayouts)
{
    struct Case
    {
        const char* label;
        std::function<bool(XeDataPacker&)> pack;
        Bytes bytes;
    };
    XeUUID id;
    id.set("00112233-4455-6677-8899-aabbccddeeff", false);
    const std::uint8_t blob[3] = {0xAA, 0xBB, 0xCC};
    const Case cases[] = {
        {"string", [](XeDataPacker& p) { return p.packString("abc", "s"); }, {0x61, 0x62, 0x63, 0x00}},
        {"empty string", [](XeDataPacker& p) { return p.packString("", "s"); }, {0x00}},
        {"binary data", [&](XeDataPacker& p) { return p.packBinaryData(blob, 3, "b"); },
         {0x03, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC}},
        {"fixed binary", [&](XeDataPacker& p) { return p.packBinaryDataFixed(blob, 2, "b"); }, {0xAA, 0xBB}},
        {"U32", [](XeDataPacker& p) { return p.packU32(0x01020304, "u"); }, {0x04, 0x03, 0x02, 0x01}},
        {"S16", [](XeDataPacker& p) { return p.packS16(-2, "s"); }, {0xFE, 0xFF}},
        {"U16", [](XeDataPacker& p) { return p.packU16(0x0102, "u"); }, {0x02, 0x01}},
        {"F32", [](XeDataPacker& p) { return p.packF32(1.0f, "f"); }, {0x00, 0x00, 0x80, 0x3F}},
        {"Color4U", [](XeDataPacker& p) { return p.packColor4U(XeColor4U(1, 2, 3, 4), "c"); }, {1, 2, 3, 4}},
        {"Vector2", [](XeDataPacker& p) { return p.packVector2(XeVector2(1.f, -2.f), "v"); },
         {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0}},
        {"UUID", [&](XeDataPacker& p) { return p.packUUID(id, "id"); },
         {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Bytes buffer(32, 0x5A);
        XeDataPackerBinaryBuffer packer(buffer.data(), 32);
        EXPECT_TRUE(c.pack(packer));
        EXPECT_EQ(packer.getCurrentSize(), static_cast<std::int32_t>(c.bytes.size()));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(c.bytes.size())), c.bytes);
        EXPECT_EQ(buffer[c.bytes.size()], 0x5A);
    }
}

TEST(DataPackerBinary, MeasuringThenWritingAndReadingBack)
{
    ScopedLogCapture capture;
    XeDataPackerBinaryBuffer measure;
    packRecord(measure);
    EXPECT_EQ(measure.getCurrentSize(), kRecordSize);
    EXPECT_TRUE(capture.empty());

    Bytes buffer(static_cast<std::size_t>(measure.getCurrentSize()));
    XeDataPackerBinaryBuffer writer(buffer.data(), measure.getCurrentSize());
    packRecord(writer);
    EXPECT_EQ(writer.getCurrentSize(), kRecordSize);
    EXPECT_FALSE(writer.hasNext());
    EXPECT_TRUE(capture.empty());

    XeDataPackerBinaryBuffer reader(buffer.data(), kRecordSize);
    std::string name;
    std::uint8_t blob[8] = {};
    std::int32_t blob_size = 0;
    std::uint8_t fixed[2] = {};
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::int16_t s16 = 0;
    std::uint32_t u32 = 0;
    std::int32_t s32 = 0;
    float f32 = 0.f;
    XeColor4 color;
    XeColor4U coloru;
    XeVector2 v2;
    XeVector3 v3;
    XeVector4 v4;
    XeUUID id;
    EXPECT_TRUE(reader.unpackString(name, "Name"));
    EXPECT_TRUE(reader.unpackBinaryData(blob, blob_size, "Blob", sizeof(blob)));
    EXPECT_TRUE(reader.unpackBinaryDataFixed(fixed, 2, "Fixed", sizeof(fixed)));
    EXPECT_TRUE(reader.unpackU8(u8, "U8"));
    EXPECT_TRUE(reader.unpackU16(u16, "U16"));
    EXPECT_TRUE(reader.unpackS16(s16, "S16"));
    EXPECT_TRUE(reader.unpackU32(u32, "U32"));
    EXPECT_TRUE(reader.unpackS32(s32, "S32"));
    EXPECT_TRUE(reader.unpackF32(f32, "F32"));
    EXPECT_TRUE(reader.unpackColor4(color, "Color"));
    EXPECT_TRUE(reader.unpackColor4U(coloru, "ColorU"));
    EXPECT_TRUE(reader.unpackVector2(v2, "V2"));
    EXPECT_TRUE(reader.unpackVector3(v3, "V3"));
    EXPECT_TRUE(reader.unpackVector4(v4, "V4"));
    EXPECT_TRUE(reader.unpackUUID(id, "Id"));
    EXPECT_EQ(name, "name");
    EXPECT_EQ(blob_size, 3);
    EXPECT_EQ(Bytes(blob, blob + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(Bytes(fixed, fixed + 2), (Bytes{1, 2}));
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(s16, -2);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(s32, -5);
    EXPECT_EQ(f32, 1.5f);
    EXPECT_EQ(color.b, 0.75f);
    EXPECT_EQ(coloru.a, 4);
    EXPECT_EQ(v2.y, 2.f);
    EXPECT_EQ(v3.z, 5.f);
    EXPECT_EQ(v4.w, 9.f);
    EXPECT_EQ(id.str(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_FALSE(reader.hasNext());
    EXPECT_TRUE(capture.empty());

    reader.reset();
    EXPECT_EQ(reader.getCurrentSize(), 0);
    measure.reset();
    EXPECT_TRUE(measure.packU32(1, "again"));
    EXPECT_EQ(measure.getCurrentSize(), 4);
}

TEST(DataPackerBinary, OverrunsFailWithoutTouchingBytesBeyondTheBuffer)
{
    ScopedLogCapture capture;
    std::uint8_t buffer[8] = {};
    XeDataPackerBinaryBuffer packer(buffer, 3);
    EXPECT_FALSE(packer.packU32(1, "Word"));
    EXPECT_EQ(packer.getCurrentSize(), 0);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                            "Buffer overflow in BinaryBuffer length verify, field name Word!"),
              1u);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Current pos: 0 Buffer size: 3 Data size: 4"), 1u);

    // A signed 16-bit field moves the cursor even when it does not fit.
    XeDataPackerBinaryBuffer short_packer(buffer, 1);
    EXPECT_FALSE(short_packer.packS16(5, "Short"));
    EXPECT_EQ(short_packer.getCurrentSize(), 2);
    std::int16_t s16 = 9;
    short_packer.reset();
    EXPECT_FALSE(short_packer.unpackS16(s16, "Short"));
    EXPECT_EQ(s16, 9);
    EXPECT_EQ(short_packer.getCurrentSize(), 2);
    EXPECT_EQ(buffer[1], 0);

    // A string without its zero before the end fails.
    std::uint8_t text[3] = {'a', 'b', 'c'};
    XeDataPackerBinaryBuffer text_packer(text, 3);
    std::string value = "old";
    EXPECT_FALSE(text_packer.unpackString(value, "Text"));
    EXPECT_EQ(value, "old");
    EXPECT_EQ(text_packer.getCurrentSize(), 0);
}

TEST(DataPackerBinary, UnpackBinaryDataRefusesBadCounts)
{
    struct Case
    {
        const char* label;
        Bytes data;
        std::int32_t capacity;
        std::int32_t cursor_after;
        const char* warning;
    };
    const Case cases[] = {
        {"count of -1", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, XeDataPacker::UNBOUNDED, 0,
         "XeDataPackerBinaryBuffer::unpackBinaryData unpacked invalid size, aborting!"},
        {"count past the end", {0x05, 0, 0, 0, 1, 2}, XeDataPacker::UNBOUNDED, 4,
         "XeDataPackerBinaryBuffer::unpackBinaryData would unpack invalid data, aborting!"},
        {"no room for the count", {0x05, 0, 0}, XeDataPacker::UNBOUNDED, 0,
         "XeDataPackerBinaryBuffer::unpackBinaryData would unpack invalid data, aborting!"},
        {"count above the destination's capacity", {0x03, 0, 0, 0, 1, 2, 3}, 2, 0,
         "would unpack 3 bytes into room for 2, aborting!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Bytes data = c.data;
        XeDataPackerBinaryBuffer packer(data.data(), static_cast<std::int32_t>(data.size()));
        std::uint8_t dest[2] = {0x77, 0x77};
        std::int32_t size = 0;
        ScopedLogCapture capture;
        EXPECT_FALSE(packer.unpackBinaryData(dest, size, "Data", c.capacity));
        EXPECT_EQ(packer.getCurrentSize(), c.cursor_after);
        EXPECT_EQ(capture.count(XeError::LEVEL_WARN, c.warning), 1u);
        EXPECT_EQ(dest[0], 0x77);
        if (c.cursor_after == 0 && data.size() >= 4)
        {
            // Nothing was consumed: a second call reads the same count.
            std::int32_t again = 0;
            EXPECT_FALSE(packer.unpackBinaryData(dest, again, "Data", c.capacity));
            EXPECT_EQ(again, size);
        }
    }
    std::uint8_t fixed[2];
    Bytes data = {1, 2, 3};
    XeDataPackerBinaryBuffer packer(data.data(), 3);
    EXPECT_FALSE(packer.unpackBinaryDataFixed(fixed, 3, "Fixed", 2));
    EXPECT_EQ(packer.getCurrentSize(), 0);
}

TEST(DataPackerBinary, DumpAssignAndAttachedBuffers)
{
    Bytes data(20);
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        data[i] = static_cast<std::uint8_t>(i);
    }
    XeDataPackerBinaryBuffer packer(data.data(), 20);
    {
        ScopedLogCapture capture;
        packer.dumpBufferToLog();
        const std::vector<std::string> records = capture.records();
        ASSERT_EQ(capture.count(XeError::LEVEL_WARN, "Binary Buffer Dump, size: 20"), 1u);
        EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                                "Offset:0 Data:00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "),
                  1u);
        EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Offset:10 Data:10 11 12 13 "), 1u);
    }

    Bytes target(24, 0xEE);
    XeDataPackerBinaryBuffer copy(target.data(), 24);
    copy.packU8(1, "moved");
    copy = packer;
    EXPECT_EQ(Bytes(target.begin(), target.begin() + 20), data);
    EXPECT_EQ(target[20], 0xEE);
    EXPECT_EQ(copy.getCurrentSize(), 1);
    Bytes small(4);
    XeDataPackerBinaryBuffer too_small(small.data(), 4);
    EXPECT_DEATH((recordToStderr(), too_small = packer),
                 "Trying to do an assignment with not enough room in the target.");

    XeDataPackerBinaryBuffer owner;
    owner.attachBuffer(new std::uint8_t[8], 8);
    EXPECT_TRUE(owner.packU32(5, "a"));
    owner.attachBuffer(new std::uint8_t[4], 4);
    EXPECT_EQ(owner.getCurrentSize(), 0);
    EXPECT_EQ(owner.getBufferSize(), 4);
    owner.releaseBuffer();
    EXPECT_EQ(owner.getBufferSize(), 0);
    // Measuring again after the release.
    EXPECT_TRUE(owner.packU32(5, "a"));
    owner.attachBuffer(new std::uint8_t[2], 2); // freed with the packer
}
