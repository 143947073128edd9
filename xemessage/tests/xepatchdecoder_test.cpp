#include "xepatchdecoder.h"

#include "patchtestencoder.h"
#include "xebitpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <span>
#include <vector>

namespace
{
constexpr float kSentinel = -12345.f;

std::uint32_t readByte(XeBitPack& bits)
{
    std::uint8_t byte = 0;
    bits.bitUnpack(&byte, 8);
    return byte;
}

TEST(XePatchDecoder, HeadersReadTheirFieldsInBitOrder)
{
    PatchBitWriter out;
    writeGroupHeader(out, {/*stride*/ 0x0123, /*patchSize*/ 16, /*layerType*/ 'L'});
    XePatchHeader sent;
    sent.dc_offset = -3.25f;
    sent.range = 0xBEEF;
    sent.quant_wbits = 0x1A;
    sent.patchids = 0x2A5; // all 10 bits matter
    writePatchHeader(out, sent);
    writePatchHeader(out, {0.f, 0, XePatchDecoder::END_OF_PATCHES, 0});
    out.write(0x5C, 8); // what follows the marker

    XePatchDecoder decoder;
    XeBitPack bits(out.bytes().data(), out.bytes().size());
    XePatchGroupHeader group;
    ASSERT_TRUE(decoder.decodeGroupHeader(bits, group));
    EXPECT_EQ(group.stride, 0x0123);
    EXPECT_EQ(group.patchSize, 16);
    EXPECT_EQ(group.layerType, 'L');
    EXPECT_EQ(decoder.getPatchSize(), 16);

    XePatchHeader header;
    ASSERT_TRUE(decoder.decodeHeader(bits, header));
    EXPECT_EQ(header.dc_offset, -3.25f);
    EXPECT_EQ(header.range, 0xBEEF);
    EXPECT_EQ(header.quant_wbits, 0x1A);
    EXPECT_EQ(header.patchids, 0x2A5);
    EXPECT_EQ(decoder.getWordBits(), 12);

    // The marker gives the all-zero header and reads no more bits.
    header = sent;
    ASSERT_TRUE(decoder.decodeHeader(bits, header));
    EXPECT_EQ(header.quant_wbits, XePatchDecoder::END_OF_PATCHES);
    EXPECT_EQ(header.dc_offset, 0.f);
    EXPECT_EQ(header.range, 0);
    EXPECT_EQ(header.patchids, 0);
    EXPECT_EQ(decoder.getWordBits(), 12);
    EXPECT_EQ(readByte(bits), 0x5Cu);
    EXPECT_FALSE(bits.hasOverrun());
}

TEST(XePatchDecoder, TablesAreBuiltOncePerSizeWithTheZigZagOrder)
{
    XePatchDecoder decoder;
    EXPECT_EQ(decoder.getTableSize(), 0);
    for (const std::int32_t bad : {0, 8, 17, 64, 255})
    {
        EXPECT_FALSE(decoder.init(bad)) << bad;
    }
    EXPECT_EQ(decoder.getBuildCount(), 0u);

    ASSERT_TRUE(decoder.init(16));
    const struct
    {
        std::int32_t row, column, number;
    } cells[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {2, 0, 3}, {1, 1, 4}, {0, 2, 5}, {0, 3, 6}, {15, 15, 255}};
    for (const auto& cell : cells)
    {
        EXPECT_EQ(decoder.getCopyMatrix(cell.row, cell.column), cell.number)
            << cell.row << "," << cell.column;
    }
    EXPECT_TRUE(decoder.init(16));
    EXPECT_EQ(decoder.getBuildCount(), 1u);
    EXPECT_FALSE(decoder.init(64));
    EXPECT_EQ(decoder.getTableSize(), 16);

    for (const std::int32_t size : {16, 32})
    {
        ASSERT_TRUE(decoder.init(size));
        const std::vector<std::int32_t> matrix = copyMatrixOf(decoder);
        const std::set<std::int32_t> numbers(matrix.begin(), matrix.end());
        // Every position gets its own number, the far corner the last.
        EXPECT_EQ(numbers.size(), std::size_t(size * size));
        EXPECT_EQ(*numbers.begin(), 0);
        EXPECT_EQ(*numbers.rbegin(), size * size - 1);
        EXPECT_EQ(decoder.getCopyMatrix(size - 1, size - 1), size * size - 1);
    }
    EXPECT_EQ(decoder.getBuildCount(), 2u);
}

// An all-zero block decodes to range / 2 + dc_offset everywhere, whatever
// the quantisation shift.
TEST(XePatchDecoder, EmptyCoefficientStreamGivesTheMidRange)
{
    const struct
    {
        std::uint8_t quant_wbits;
        std::uint16_t range;
        float dc_offset;
    } cases[] = {{0x1A, 40, 20.f}, {0x00, 3, -1.5f}, {0xF5, 65535, 1000.f}, {0x8F, 1, 0.f}};
    for (const std::int32_t size : {16, 32})
    {
        for (const auto& c : cases)
        {
            XePatchDecoder decoder;
            PatchBitWriter group_bits;
            writeGroupHeader(group_bits, {std::uint16_t(size), std::uint8_t(size), 'L'});
            XeBitPack group_reader(group_bits.bytes().data(), group_bits.bytes().size());
            XePatchGroupHeader group;
            ASSERT_TRUE(decoder.decodeGroupHeader(group_reader, group));
            ASSERT_TRUE(decoder.init(size));
            decoder.setGroupHeader(group);

            PatchBitWriter stream;
            stream.writeBit(1);
            stream.writeBit(0);
            std::vector<std::int32_t> coefficients(std::size_t(size * size), 7);
            XeBitPack bits(stream.bytes().data(), stream.bytes().size());
            ASSERT_TRUE(decoder.decode(bits, coefficients));
            EXPECT_EQ(std::count(coefficients.begin(), coefficients.end(), 0), size * size);

            const XePatchHeader header{c.dc_offset, c.range, c.quant_wbits, 0};
            std::vector<float> samples(std::size_t(size * size), kSentinel);
            ASSERT_TRUE(decoder.decompress(samples, coefficients, header));
            const float expected = c.range / 2.f + c.dc_offset;
            for (const float sample : samples)
            {
                ASSERT_NEAR(sample, expected, std::abs(expected) * 1e-6f)
                    << int(c.quant_wbits) << " N=" << size;
            }
        }
    }
}

// Smooth hills plus ripples at the two highest frequencies of a patch, so
// that every term of the transform matters.
double terrain(std::int32_t row, std::int32_t column, std::int32_t size)
{
    const double pi = std::numbers::pi;
    const auto wave = [&](std::int32_t frequency, std::int32_t n)
    { return std::cos((2 * (n % size) + 1) * frequency * pi / (2.0 * size)); };
    return 22.0 + 6.0 * std::sin(0.3 * row) + 4.0 * std::cos(0.21 * column) + 0.04 * row * column +
           3.0 * wave(size - 1, column) * wave(size - 2, row) +
           2.0 * wave(size - 2, column) * wave(size - 1, row);
}

struct LayerCase
{
    std::int32_t size;
    std::int32_t stride;
    std::int32_t patches_across;
};

class PatchLayer : public testing::TestWithParam<LayerCase>
{
};

// A layer packet of several patches, made by the reference encoder, decodes
// through the shared decoder in the order the viewer runs it, each patch at
// its place in an output array the group header's stride spans.
TEST_P(PatchLayer, EncodedPatchesDecodeWithinQuantisationAtTheirPlace)
{
    const LayerCase layer = GetParam();
    const std::int32_t n = layer.size;
    ASSERT_TRUE(initPatchDecoder(n));
    const std::vector<std::int32_t> matrix = copyMatrixOf(getPatchDecoder());

    PatchBitWriter out;
    const XePatchGroupHeader sent_group{std::uint16_t(layer.stride), std::uint8_t(n), 'L'};
    writeGroupHeader(out, sent_group);
    std::vector<EncodedPatch> encoded;
    for (std::int32_t p = 0; p < layer.patches_across; ++p)
    {
        std::vector<double> samples;
        for (std::int32_t r = 0; r < n; ++r)
        {
            for (std::int32_t c = 0; c < n; ++c)
            {
                samples.push_back(terrain(r, p * n + c, n));
            }
        }
        encoded.push_back(encodePatch(samples, n, matrix, 12, 17, std::uint16_t(p)));
        writePatchHeader(out, encoded.back().header);
        writeCoefficients(out, encoded.back().stream, 17);
        // The rounding error may not hide a broken transform.
        ASSERT_LT(encoded.back().tolerance, 0.02 * encoded.back().header.range);
    }
    writePatchHeader(out, {0.f, 0, XePatchDecoder::END_OF_PATCHES, 0});

    // Two spare rows below the patches catch writes past the last row.
    std::vector<float> field(std::size_t(layer.stride * (n + 2)), kSentinel);
    XeBitPack bits(out.bytes().data(), out.bytes().size());
    XePatchGroupHeader group;
    ASSERT_TRUE(decodePatchGroupHeader(bits, group));
    ASSERT_TRUE(initPatchDecoder(group.patchSize));
    setPatchGroupHeader(group);
    std::vector<std::int32_t> coefficients(std::size_t(n * n));
    std::int32_t decoded = 0;
    for (XePatchHeader header; decodePatchHeader(bits, header);)
    {
        if (header.quant_wbits == XePatchDecoder::END_OF_PATCHES)
        {
            break;
        }
        ASSERT_TRUE(decodePatch(bits, coefficients));
        EXPECT_EQ(coefficients, encoded[header.patchids].stream);
        const std::span<float> place = std::span<float>(field).subspan(std::size_t(header.patchids * n));
        ASSERT_TRUE(decompressPatch(place, coefficients, header));
        ++decoded;
    }
    EXPECT_EQ(decoded, layer.patches_across);
    EXPECT_FALSE(bits.hasOverrun());

    for (std::int32_t r = 0; r < n + 2; ++r)
    {
        for (std::int32_t c = 0; c < layer.stride; ++c)
        {
            const float sample = field[std::size_t(r * layer.stride + c)];
            const std::int32_t p = c / n;
            if (r < n && p < layer.patches_across)
            {
                ASSERT_NEAR(sample, terrain(r, c, n), encoded[std::size_t(p)].tolerance + 1e-3)
                    << "row " << r << " column " << c;
            }
            else
            {
                ASSERT_EQ(sample, kSentinel) << "row " << r << " column " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PatchLayer,
                         testing::Values(LayerCase{16, 16, 1}, LayerCase{16, 40, 2}, LayerCase{32, 32, 1},
                                         LayerCase{32, 70, 2}));

// What a short or hostile packet, or a caller's too small array, gives: a
// failed step that reads nothing past the packet and writes nothing outside
// the arrays (the vectors are exactly as large as the step may use).
TEST(XePatchDecoder, BadInputFailsWithoutStrayReadsOrWrites)
{
    enum Step
    {
        GROUP,
        HEADER,
        PATCH,
        DECOMPRESS
    };
    struct Case
    {
        const char* what;
        Step step;
        XePatchGroupHeader group;
        std::vector<std::uint8_t> bytes; // the packet of the failing step
        std::size_t coefficients;
        std::size_t samples;
        XePatchHeader header;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto header_bytes = [](float dc_offset)
    {
        PatchBitWriter out;
        writePatchHeader(out, {dc_offset, 10, 0x1A, 1});
        return out.bytes();
    };
    const auto group_bytes = [](std::uint8_t size)
    {
        PatchBitWriter out;
        writeGroupHeader(out, {16, size, 'L'});
        return out.bytes();
    };
    const auto truncated = [](std::vector<std::uint8_t> bytes, std::size_t keep)
    {
        bytes.resize(keep);
        return bytes;
    };
    // A coefficient with 12 word bits whose magnitude is cut off.
    PatchBitWriter cut_patch;
    cut_patch.writeBit(0);
    cut_patch.writeBit(1);
    cut_patch.writeBit(1);
    cut_patch.writeBit(0);
    cut_patch.write(0x7FF, 4);

    const XePatchGroupHeader g16{16, 16, 'L'};
    const Case cases[] = {
        {"group header cut short", GROUP, g16, truncated(group_bytes(16), 3), 0, 0, {}},
        {"empty packet", GROUP, g16, {}, 0, 0, {}},
        {"patch size 64", GROUP, g16, group_bytes(64), 0, 0, {}},
        {"patch size 0", GROUP, g16, group_bytes(0), 0, 0, {}},
        {"patch size 8", GROUP, g16, group_bytes(8), 0, 0, {}},
        {"patch header cut short", HEADER, g16, truncated(header_bytes(1.f), 6), 0, 0, {}},
        {"no patch header", HEADER, g16, {}, 0, 0, {}},
        {"offset not a number", HEADER, g16, header_bytes(nan), 0, 0, {}},
        {"offset infinite", HEADER, g16, header_bytes(-inf), 0, 0, {}},
        {"coefficients cut short", PATCH, g16, cut_patch.bytes(), 256, 0, {}},
        {"coefficient array too small", PATCH, g16, {0x80}, 255, 0, {}},
        {"samples short of the last row", DECOMPRESS, {40, 16, 'L'}, {}, 256, 15 * 40 + 15, {}},
        {"samples short of a stride-16 patch", DECOMPRESS, g16, {}, 256, 255, {}},
        {"coefficients too few to decompress", DECOMPRESS, g16, {}, 255, 256, {}},
        {"group header of an unbuilt size", DECOMPRESS, {32, 32, 'L'}, {}, 1024, 1024, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XePatchDecoder decoder;
        ASSERT_TRUE(decoder.init(16));
        // A valid group header first, as a previous packet leaves it.
        const std::vector<std::uint8_t> good = group_bytes(16);
        XeBitPack good_bits(good.data(), good.size());
        XePatchGroupHeader group;
        ASSERT_TRUE(decoder.decodeGroupHeader(good_bits, group));
        decoder.setGroupHeader(c.group);
        // And a patch header with 12 word bits.
        const std::vector<std::uint8_t> previous_bytes = header_bytes(1.f);
        XeBitPack previous_bits(previous_bytes.data(), previous_bytes.size());
        XePatchHeader previous;
        ASSERT_TRUE(decoder.decodeHeader(previous_bits, previous));

        // A copy exactly as long as the packet, so that ASan sees any read
        // past it.
        const std::unique_ptr<std::uint8_t[]> packet(new std::uint8_t[c.bytes.size() + 1]);
        std::copy(c.bytes.begin(), c.bytes.end(), packet.get());
        XeBitPack bits(c.bytes.empty() ? nullptr : packet.get(), c.bytes.size());
        std::vector<std::int32_t> coefficients(c.coefficients, 1);
        std::vector<float> samples(c.samples, kSentinel);
        switch (c.step)
        {
        case GROUP:
            EXPECT_FALSE(decoder.decodeGroupHeader(bits, group));
            // No patch decodes until a valid group header comes.
            coefficients.assign(256, 1);
            EXPECT_FALSE(decoder.decode(bits, coefficients));
            break;
        case HEADER:
        {
            XePatchHeader header;
            EXPECT_FALSE(decoder.decodeHeader(bits, header));
            break;
        }
        case PATCH:
            EXPECT_FALSE(decoder.decode(bits, coefficients));
            break;
        case DECOMPRESS:
            EXPECT_FALSE(decoder.decompress(samples, coefficients, c.header));
            EXPECT_EQ(std::count(samples.begin(), samples.end(), kSentinel), std::ptrdiff_t(samples.size()));
            break;
        }
    }
}

} // namespace
