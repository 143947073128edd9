#include "xesdzip.h"

#include "sdtestutil.h"
#include "xedate.h"
#include "xelogcapture.h"
#include "xesd.h"
#include "xesdbinaryformatter.h"
#include "xeuuid.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr char LEGACY_HEADER[] = "<? XeSD/Binary ?>";

// 15 window bits give the zlib wrapper, 31 the gzip one.
std::string compress(const std::string& bytes, int windowBits = 15)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, bytes.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string decompress(const std::string& zipped)
{
    z_stream zs{};
    EXPECT_EQ(inflateInit(&zs), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zipped.data()));
    zs.avail_in = static_cast<uInt>(zipped.size());
    std::string out;
    char chunk[4096];
    int result = Z_OK;
    while (result == Z_OK)
    {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof(chunk);
        result = inflate(&zs, Z_NO_FLUSH);
        out.append(chunk, sizeof(chunk) - zs.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    inflateEnd(&zs);
    return out;
}

// A zlib stream of `head`, `count` copies of `fill` and `tail`, made without
// holding the whole content in memory.
std::string compressedFill(const std::string& head, char fill, std::size_t count, const std::string& tail,
                           int windowBits = 15)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::vector<Bytef> fills(1 << 20, static_cast<Bytef>(fill));
    std::string out;
    std::vector<Bytef> chunk(1 << 16);
    const auto feed = [&](const Bytef* data, std::size_t size, int flush) {
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = static_cast<uInt>(size);
        do
        {
            zs.next_out = chunk.data();
            zs.avail_out = static_cast<uInt>(chunk.size());
            deflate(&zs, flush);
            out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    };
    feed(reinterpret_cast<const Bytef*>(head.data()), head.size(), Z_NO_FLUSH);
    for (std::size_t left = count; left > 0;)
    {
        const std::size_t piece = std::min(left, fills.size());
        feed(fills.data(), piece, Z_NO_FLUSH);
        left -= piece;
    }
    feed(reinterpret_cast<const Bytef*>(tail.data()), tail.size(), Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// A zlib stream of `size` zero bytes.
std::string zerosCompressed(std::size_t size, int windowBits = 15)
{
    return compressedFill(std::string(), '\0', size, std::string(), windowBits);
}

std::string binaryForm(const XeSD& value)
{
    std::ostringstream out;
    XeSDBinaryFormatter().format(value, out, 0);
    return out.str();
}

XeSDUnzipResult unzip(XeSD& data, const std::string& zipped)
{
    return unzip_xesd(data, reinterpret_cast<const std::uint8_t*>(zipped.data()),
                      static_cast<std::int32_t>(zipped.size()));
}

XeSD nestedArrays(int depth)
{
    XeSD value = XeSD::newArray();
    for (int i = 1; i < depth; ++i)
    {
        XeSD outer = XeSD::newArray();
        outer.pushBack(value);
        value = outer;
    }
    return value;
}

// A tree whose binary form is a little over `bytes` long, different for
// every seed.
XeSD bigValue(int seed, std::size_t bytes)
{
    XeSD value = XeSD::newMap();
    value["seed"] = XeSD(XeSD::Integer(seed));
    XeSD& list = value["list"];
    std::size_t written = 0;
    for (XeSD::Integer i = 0; written < bytes; ++i)
    {
        list.pushBack(XeSD("item " + std::to_string(seed * 1000003 + i)));
        written += 20;
    }
    return value;
}

TEST(ZipXesd, RoundTripsValues)
{
    XeSD map = XeSD::newMap();
    map["id"] = XeSD(XeUUID("8f3c9a2e-11d4-4b6a-9c1e-0123456789ab"));
    map["when"] = XeSD(XeDate(1234567890.5));
    map["raw"] = XeSD(XeSD::Binary{0, 255, 7});
    map["list"] = nestedArrays(5);
    const std::vector<XeSD> values = {
        XeSD(), XeSD(true), XeSD(XeSD::Integer(-7)), XeSD(3.5), XeSD("text"), map,
        bigValue(1, 1500000)};
    for (const XeSD& value : values)
    {
        const std::string zipped = zip_xesd(value);
        ASSERT_FALSE(zipped.empty());
        EXPECT_EQ(decompress(zipped), binaryForm(value));
        XeSD back(XeSD("stale"));
        EXPECT_EQ(unzip(back, zipped), UNZIP_OK) << XeSD::typeString(value.type());
        EXPECT_TRUE(sd_same_tree(back, value)) << XeSD::typeString(value.type());
    }
}

TEST(ZipXesd, UndefinedIsTheSingleByteBang)
{
    const std::string zipped = zip_xesd(XeSD());
    EXPECT_EQ(decompress(zipped), "!");
    XeSD back(XeSD::Integer(3));
    EXPECT_EQ(unzip(back, zipped), UNZIP_OK);
    EXPECT_TRUE(back.isUndefined());
}

TEST(UnzipXesd, SkipsTheLegacyHeader)
{
    const XeSD value(XeSD::Integer(42));
    const std::string header(LEGACY_HEADER);
    ASSERT_EQ(header.size(), 17u);

    XeSD back;
    EXPECT_EQ(unzip(back, compress(header + binaryForm(value))), UNZIP_OK);
    EXPECT_EQ(back.toInteger(), 42);

    // Exactly 18 bytes: the header and an Undefined value.
    back = XeSD("stale");
    EXPECT_EQ(unzip(back, compress(header + "!")), UNZIP_OK);
    EXPECT_TRUE(back.isUndefined());

    // The header alone is too short to be stripped; it is not a value.
    EXPECT_EQ(unzip(back, compress(header)), UNZIP_PARSE_ERROR);

    // Older writers put a line end after the header.
    back = XeSD("stale");
    EXPECT_EQ(unzip(back, compress(header + "\n" + binaryForm(value))), UNZIP_OK);
    EXPECT_EQ(back.toInteger(), 42);
}

TEST(UnzipXesd, FailuresGiveTheirCodes)
{
    const std::string good = zip_xesd(bigValue(2, 4000));
    struct Case
    {
        const char* name;
        std::string bytes;
        XeSDUnzipResult expected;
    };
    const std::vector<Case> cases = {
        {"not zlib", "this is plain text, not a zlib stream", UNZIP_DATA_ERROR},
        {"gzip wrapper", compress(binaryForm(XeSD("x")), 31), UNZIP_DATA_ERROR},
        {"corrupt check value", good.substr(0, good.size() - 1) + char(good.back() ^ 1),
         UNZIP_DATA_ERROR},
        // zlib finds no way forward once the input runs out.
        {"truncated", good.substr(0, good.size() / 2), UNZIP_BUFFER_ERROR},
        {"no input", "", UNZIP_BUFFER_ERROR},
        {"empty content", compress(""), UNZIP_PARSE_ERROR},
        // Malformed binary data must not pass as an Undefined success.
        {"unknown tag", compress("?"), UNZIP_PARSE_ERROR},
        {"short integer", compress("i\x01\x02"), UNZIP_PARSE_ERROR},
        {"map missing its entries", compress(std::string("{\0\0\0\x02k\0\0\0\x01" "a!", 12)),
         UNZIP_PARSE_ERROR},
    };
    for (const auto& c : cases)
    {
        XeSD back;
        EXPECT_EQ(unzip(back, c.bytes), c.expected) << c.name;
        if (c.expected == UNZIP_PARSE_ERROR)
        {
            EXPECT_TRUE(back.isUndefined()) << c.name;
        }
    }
}

TEST(UnzipXesd, RejectsBadLengths)
{
    const std::string zipped = zip_xesd(XeSD("x"));
    XeSD back;
    EXPECT_EQ(unzip_xesd(back, reinterpret_cast<const std::uint8_t*>(zipped.data()), -1),
              UNZIP_DATA_ERROR);
    EXPECT_EQ(unzip_xesd(back, nullptr, 10), UNZIP_DATA_ERROR);
}

TEST(UnzipXesd, NestingIsLimitedTo96Levels)
{
    XeSD back;
    EXPECT_EQ(unzip(back, zip_xesd(nestedArrays(96))), UNZIP_OK);
    EXPECT_TRUE(sd_same_tree(back, nestedArrays(96)));

    const std::string deep = zip_xesd(nestedArrays(97));
    EXPECT_EQ(decompress(deep), binaryForm(nestedArrays(97)));
    EXPECT_EQ(unzip(back, deep), UNZIP_PARSE_ERROR);
    EXPECT_TRUE(back.isUndefined());
}

TEST(UnzipXesd, StopsAtTheOutputCeiling)
{
    // A hundred and some kilobytes that would inflate past the ceiling.
    const std::string bomb = zerosCompressed(UNZIP_MAX_OUTPUT_SIZE + (1 << 20));
    ASSERT_LT(bomb.size(), std::size_t(1) << 20);
    XeSD back(XeSD("kept"));
    EXPECT_EQ(unzip(back, bomb), UNZIP_MEMORY_ERROR);
    EXPECT_EQ(back.toString(), "kept");
}

TEST(UnzipXesd, ManyTinyValuesStopAtTheValueLimit)
{
    // An array of one-byte values that inflates to just under the output
    // ceiling: a block of about a hundred kilobytes that would otherwise
    // become well over a hundred million heap objects.
    const std::size_t count = UNZIP_MAX_OUTPUT_SIZE - 16;
    const std::string head = std::string("[") + char(count >> 24) + char((count >> 16) & 0xFF) +
                             char((count >> 8) & 0xFF) + char(count & 0xFF);
    const std::string bomb = compressedFill(head, '1', count, "]");
    ASSERT_LT(bomb.size(), std::size_t(1) << 20);

    const std::int32_t objectsBefore = XeSD::implAllocationCount();
    XeSD back(XeSD("stale"));
    EXPECT_EQ(unzip(back, bomb), UNZIP_PARSE_ERROR);
    EXPECT_TRUE(back.isUndefined());
    // No more value objects were ever made than the limit allows (one per
    // Boolean, one for the array).
    EXPECT_LE(XeSD::implAllocationCount() - objectsBefore, UNZIP_MAX_VALUES + 1);

    // Up to the limit a block of tiny values still reads.
    const std::size_t fits = UNZIP_MAX_VALUES - 1; // the array itself is one
    const std::string allowed = compressedFill(std::string("[") + char(fits >> 24) + char((fits >> 16) & 0xFF) +
                                                   char((fits >> 8) & 0xFF) + char(fits & 0xFF),
                                               '!', fits, "]");
    EXPECT_EQ(unzip(back, allowed), UNZIP_OK);
    EXPECT_EQ(back.size(), fits);
}

TEST(UnzipXesd, StreamFormReadsExactlyTheLength)
{
    const XeSD value = bigValue(3, 3000);
    const std::string zipped = zip_xesd(value);

    std::istringstream in(zipped + "trailing bytes");
    XeSD back;
    EXPECT_EQ(unzip_xesd(back, in, static_cast<std::int32_t>(zipped.size())), UNZIP_OK);
    EXPECT_TRUE(sd_same_tree(back, value));
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "trailing bytes");

    // A stream holding less than promised fails instead of inflating
    // whatever the buffer held; a huge promise costs no huge buffer.
    for (std::int32_t promised : {static_cast<std::int32_t>(zipped.size()) + 1, 0x7fffffff})
    {
        std::istringstream shortIn(zipped);
        back = XeSD("stale");
        EXPECT_EQ(unzip_xesd(back, shortIn, promised), UNZIP_DATA_ERROR) << promised;
    }
    std::istringstream any(zipped);
    EXPECT_EQ(unzip_xesd(back, any, -5), UNZIP_DATA_ERROR);
}

TEST(UnzipXesd, ThreadsUnzipAtTheSameTime)
{
    // Values over the 512 KiB chunk make each call fill its thread's buffer
    // several times, so a shared buffer would mix the threads' bytes.
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 3;
    std::vector<XeSD> values;
    std::vector<std::string> zipped;
    for (int t = 0; t < THREADS; ++t)
    {
        values.push_back(bigValue(t + 10, 1200000));
        zipped.push_back(zip_xesd(values.back()));
    }
    std::vector<int> good(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int r = 0; r < ROUNDS; ++r)
                {
                    XeSD back;
                    if (unzip(back, zipped[t]) == UNZIP_OK && sd_same_tree(back, values[t]))
                    {
                        ++good[t];
                    }
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(good, std::vector<int>(THREADS, ROUNDS));
}

TEST(StripLegacyBinaryHeader, SkipsOnlyAHeaderWithSomethingAfterIt)
{
    const std::string header(LEGACY_HEADER);
    struct Case
    {
        const char* name;
        std::string bytes;
        std::size_t skipped;
    };
    const std::vector<Case> cases = {
        {"header and value", header + "!", 17},
        {"header and new line", header + "\n!", 17},
        {"header alone", header, 0},
        {"header cut short", header.substr(0, 16) + "!!", 0},
        {"other text", "<? XeSD/Notation ?>", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases)
    {
        const auto* start = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        std::uint64_t size = c.bytes.size();
        std::int32_t headerSize = -1;
        EXPECT_EQ(stripLegacyBinaryHeader(start, size, &headerSize), start + c.skipped) << c.name;
        EXPECT_EQ(size, c.bytes.size() - c.skipped) << c.name;
        EXPECT_EQ(headerSize, c.skipped ? 18 : -1) << c.name;
    }
    // The header-size output is optional.
    std::uint64_t size = 18;
    const std::string bytes = header + "!";
    const auto* start = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_EQ(stripLegacyBinaryHeader(start, size), start + 17);
    EXPECT_EQ(size, 1u);
}

using UnzipNavMesh = LogCaptureTest;

TEST_F(UnzipNavMesh, InflatesZlibAndGzipData)
{
    std::string raw(100000, '\0');
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        raw[i] = static_cast<char>((i * 7919) % 251);
    }
    for (int windowBits : {15, 31})
    {
        const std::string zipped = compress(raw, windowBits);
        std::istringstream in(zipped);
        bool valid = false;
        std::uint64_t size = 0;
        std::uint8_t* out =
            unzip_xesdNavMesh(valid, size, in, static_cast<std::int32_t>(zipped.size()));
        ASSERT_NE(out, nullptr) << windowBits;
        EXPECT_TRUE(valid);
        ASSERT_EQ(size, raw.size());
        EXPECT_EQ(std::memcmp(out, raw.data(), raw.size()), 0) << windowBits;
        std::free(out);
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(UnzipNavMesh, NoDataLeavesTheFlagAlone)
{
    for (bool flag : {true, false})
    {
        std::istringstream in("ignored");
        bool valid = flag;
        std::uint64_t size = 99;
        EXPECT_EQ(unzip_xesdNavMesh(valid, size, in, 0), nullptr);
        EXPECT_EQ(valid, flag);
        EXPECT_EQ(size, 99u);
    }
    EXPECT_EQ(messages(), (std::vector<std::string>{"No data to unzip.", "No data to unzip."}));
}

TEST_F(UnzipNavMesh, BadInputClearsTheFlag)
{
    const std::string good = compress(std::string(5000, 'n'));
    struct Case
    {
        const char* name;
        std::string bytes;
        std::int32_t length;
        const char* warning; // nullptr: no record expected
    };
    const std::vector<Case> cases = {
        {"not zlib", "definitely not compressed data", 30, nullptr},
        {"truncated", good.substr(0, good.size() / 2), static_cast<std::int32_t>(good.size() / 2),
         nullptr},
        {"short stream", good, static_cast<std::int32_t>(good.size()) + 10,
         "Failed to read XeSD NavMesh block: got "},
        {"bomb", zerosCompressed(UNZIP_MAX_OUTPUT_SIZE + 1, 31), -1,
         "Failed to unzip XeSD NavMesh block: more than "},
    };
    for (const auto& c : cases)
    {
        mCapture->mRecords.clear();
        std::istringstream in(c.bytes);
        bool valid = true;
        std::uint64_t size = 0;
        const std::int32_t length =
            c.length < 0 ? static_cast<std::int32_t>(c.bytes.size()) : c.length;
        EXPECT_EQ(unzip_xesdNavMesh(valid, size, in, length), nullptr) << c.name;
        EXPECT_FALSE(valid) << c.name;
        const auto logged = messages();
        if (c.warning)
        {
            ASSERT_EQ(logged.size(), 1u) << c.name;
            EXPECT_EQ(logged[0].rfind(c.warning, 0), 0u) << logged[0];
            EXPECT_EQ(mCapture->mRecords[0].first, XeError::LEVEL_WARN);
        }
        else
        {
            EXPECT_TRUE(logged.empty()) << c.name;
        }
    }
}
} // namespace
