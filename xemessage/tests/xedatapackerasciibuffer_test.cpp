#include "xedatapackerasciibuffer.h"

#include "xecolor4.h"
#include "xecolor4u.h"
#include "xelogcapture.h"
#include "xeuuid.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector4.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
std::string textOf(const std::vector<char>& buffer)
{
    return std::string(buffer.data());
}
} // namespace

TEST(DataPackerAscii, PackedLines)
{
    struct Case
    {
        const char* label;
        bool names;
        std::function<bool(XeDataPacker&)> pack;
        const char* line;
    };
    const std::uint8_t blob[3] = {0x01, 0xAB, 0xFF};
    XeUUID id;
    id.set("00112233-4455-6677-8899-aabbccddeeff", false);
    const Case cases[] = {
        {"U8", false, [](XeDataPacker& p) { return p.packU8(255, "u"); }, "255\n"},
        {"S16", false, [](XeDataPacker& p) { return p.packS16(-2, "s"); }, "-2\n"},
        {"U16", false, [](XeDataPacker& p) { return p.packU16(65535, "u"); }, "65535\n"},
        {"U32", false, [](XeDataPacker& p) { return p.packU32(4294967295u, "u"); }, "4294967295\n"},
        {"S32", false, [](XeDataPacker& p) { return p.packS32(-7, "s"); }, "-7\n"},
        {"F32", false, [](XeDataPacker& p) { return p.packF32(1.5f, "f"); }, "1.500000\n"},
        {"binary", false, [&](XeDataPacker& p) { return p.packBinaryData(blob, 3, "b"); },
         "0000000003 01 ab ff \n"},
        {"empty binary", false, [&](XeDataPacker& p) { return p.packBinaryData(blob, 0, "b"); },
         "0000000000 \n"},
        {"fixed binary", false, [&](XeDataPacker& p) { return p.packBinaryDataFixed(blob, 2, "b"); },
         "01 ab \n"},
        {"string", false, [](XeDataPacker& p) { return p.packString("two words", "s"); }, "two words\n"},
        {"Color4U", false, [](XeDataPacker& p) { return p.packColor4U(XeColor4U(1, 2, 3, 4), "c"); },
         "1 2 3 4\n"},
        {"Vector2", false, [](XeDataPacker& p) { return p.packVector2(XeVector2(0.5f, -1.f), "v"); },
         "0.500000 -1.000000\n"},
        {"UUID", false, [&](XeDataPacker& p) { return p.packUUID(id, "id"); },
         "00112233-4455-6677-8899-aabbccddeeff\n"},
        {"named U8", true, [](XeDataPacker& p) { return p.packU8(9, "pcode"); }, "pcode\t9\n"},
        {"named vector", true,
         [](XeDataPacker& p) { return p.packVector3(XeVector3(1.f, 2.f, 3.f), "scale"); },
         "scale\t1.000000 2.000000 3.000000\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<char> buffer(128, 'Z');
        XeDataPackerAsciiBuffer packer(buffer.data(), 128);
        packer.setIncludeNames(c.names);
        ScopedLogCapture capture;
        EXPECT_TRUE(c.pack(packer));
        EXPECT_EQ(textOf(buffer), c.line);
        EXPECT_EQ(packer.getCurrentSize(), static_cast<std::int32_t>(std::strlen(c.line)) + 1);
        EXPECT_TRUE(capture.empty());
    }
}

TEST(DataPackerAscii, RecordReadsBackAndNamesAreChecked)
{
    std::vector<char> buffer(512, 0);
    const std::uint8_t blob[3] = {0x01, 0xAB, 0xFF};
    {
        XeDataPackerAsciiBuffer writer(buffer.data(), 512);
        writer.setIncludeNames(true);
        writer.packU8(9, "pcode");
        writer.packS16(-2, "offset");
        writer.packBinaryData(blob, 3, "blob");
        writer.packColor4(XeColor4(0.25f, 0.5f, 0.75f, 1.f), "color");
        writer.packString("hello there", "text");
        writer.packF32(2.5f, "scale");
    }
    XeDataPackerAsciiBuffer reader(buffer.data(), 512);
    reader.setIncludeNames(true);
    std::uint8_t pcode = 0;
    std::int16_t offset = 0;
    std::uint8_t got[4] = {};
    std::int32_t size = 0;
    XeColor4 color;
    std::string text;
    float scale = 0.f;
    ScopedLogCapture capture;
    EXPECT_TRUE(reader.unpackU8(pcode, "pcode"));
    EXPECT_TRUE(reader.unpackS16(offset, "offset"));
    EXPECT_TRUE(reader.unpackBinaryData(got, size, "blob", sizeof(got)));
    EXPECT_TRUE(reader.unpackColor4(color, "color"));
    // Another name: warned, failed, and the line is still consumed.
    EXPECT_FALSE(reader.unpackString(text, "title"));
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                            "Data packer expecting keyword of type title, got text instead!"),
              1u);
    EXPECT_TRUE(reader.unpackF32(scale, "scale"));
    EXPECT_EQ(pcode, 9);
    EXPECT_EQ(offset, -2);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 3), std::vector<std::uint8_t>(blob, blob + 3));
    EXPECT_EQ(color.g, 0.5f);
    EXPECT_EQ(text, "");
    EXPECT_EQ(scale, 2.5f);
}

TEST(DataPackerAscii, ValuesThatDoNotFitAreCutAndLaterPacksAddNothing)
{
    struct Case
    {
        const char* label;
        std::function<bool(XeDataPacker&)> pack;
        bool result;
        const char* warning;
    };
    XeUUID id;
    id.set("00112233-4455-6677-8899-aabbccddeeff", false);
    const std::uint8_t blob[4] = {1, 2, 3, 4};
    const Case cases[] = {
        {"U32", [](XeDataPacker& p) { return p.packU32(4294967295u, "u"); }, true,
         "XeDataPackerAsciiBuffer::packU32: val truncated: "},
        {"string", [](XeDataPacker& p) { return p.packString("a long string", "s"); }, true,
         "XeDataPackerAsciiBuffer::packString: string truncated: a long string"},
        {"binary", [&](XeDataPacker& p) { return p.packBinaryData(blob, 4, "b"); }, true,
         "XeDataPackerAsciiBuffer::packBinaryData: number truncated: 4"},
        {"UUID", [&](XeDataPacker& p) { return p.packUUID(id, "id"); }, false,
         "XeDataPackerAsciiBuffer::packUUID: truncated: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<char> buffer(9, 'Z');
        buffer.push_back('G'); // a guard byte past the packer's buffer
        XeDataPackerAsciiBuffer packer(buffer.data(), 9);
        ScopedLogCapture capture;
        EXPECT_EQ(c.pack(packer), c.result);
        EXPECT_EQ(capture.count(XeError::LEVEL_WARN, c.warning), 1u);
        EXPECT_EQ(buffer[8], 0);
        EXPECT_EQ(buffer[9], 'G');
        EXPECT_EQ(std::strlen(buffer.data()), 8u);
        EXPECT_EQ(packer.getCurrentSize(), 9);
        const std::string before(buffer.data());
        EXPECT_TRUE(packer.packU8(1, "more"));
        EXPECT_EQ(std::string(buffer.data()), before);
        EXPECT_EQ(packer.getCurrentSize(), 9);
    }
}

TEST(DataPackerAscii, ReadingIsBoundedByTheLineAndTheBuffer)
{
    // A 600-character line gives its first 511 characters; the next read
    // starts at its 513th character.
    std::string text(600, 'a');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        text[i] = static_cast<char>('a' + i % 26);
    }
    text += "\nnext\n";
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    XeDataPackerAsciiBuffer reader(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    std::string first, second;
    EXPECT_TRUE(reader.unpackString(first, "s"));
    EXPECT_EQ(first, text.substr(0, 511));
    EXPECT_TRUE(reader.unpackString(second, "s"));
    EXPECT_EQ(second, text.substr(512, 88));

    // Text without a terminating zero: reads stop at the buffer's end.
    char unterminated[6] = {'1', '2', '\n', '3', '4', '5'};
    XeDataPackerAsciiBuffer bounded(unterminated, 6);
    std::uint32_t a = 0, b = 0, c = 77;
    EXPECT_TRUE(bounded.unpackU32(a, "a"));
    EXPECT_TRUE(bounded.unpackU32(b, "b"));
    EXPECT_FALSE(bounded.unpackU32(c, "c"));
    EXPECT_EQ(a, 12u);
    EXPECT_EQ(b, 345u);
    EXPECT_EQ(c, 77u);

    // A count that asks for more bytes than the value text holds, or more
    // than the destination takes, fails the field.
    struct Case
    {
        const char* line;
        std::int32_t capacity;
        bool ok;
    };
    const Case cases[] = {
        {"0000000002 0a 0b \n", 4, true},
        {"0000000200 0a 0b \n", XeDataPacker::UNBOUNDED, false},
        {"0000000003 0a 0b 0c \n", 2, false},
        {"-000000001 \n", 4, false},
    };
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(cs.line);
        std::vector<char> line(cs.line, cs.line + std::strlen(cs.line) + 1);
        XeDataPackerAsciiBuffer packer(line.data(), static_cast<std::int32_t>(line.size()));
        std::uint8_t dest[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        std::int32_t size = -7;
        EXPECT_EQ(packer.unpackBinaryData(dest, size, "b", cs.capacity), cs.ok);
        if (cs.ok)
        {
            EXPECT_EQ(size, 2);
            EXPECT_EQ(dest[1], 0x0B);
        }
        else
        {
            EXPECT_EQ(dest[0], 0xEE);
        }
    }
}
