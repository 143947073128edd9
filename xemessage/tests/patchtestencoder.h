#pragma once

// Our own reference encoder of terrain layer packets, the inverse of the
// decoder: a bit writer that mirrors the bit reader (8-bit chunks, lowest
// first, each most significant bit first) and a patch encoder with a plain
// double-precision forward cosine transform. It makes the fixtures of the
// decoder's tests and benchmark.

#include "xepatchdecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

class PatchBitWriter
{
public:
    // Writes the count (at most 32) low bits of value as the reader reads
    // them back as a little-endian integer.
    void write(std::uint32_t value, std::int32_t count)
    {
        for (std::int32_t shift = 0; count > 0; shift += 8)
        {
            const std::int32_t chunk = std::min(count, 8);
            const std::uint32_t bits = (value >> shift) & ((1u << chunk) - 1);
            for (std::int32_t i = chunk - 1; i >= 0; --i)
            {
                writeBit((bits >> i) & 1);
            }
            count -= chunk;
        }
    }
    void writeBit(std::uint32_t bit)
    {
        if (mBitCount % 8 == 0)
        {
            mBytes.push_back(0);
        }
        if (bit)
        {
            mBytes.back() |= static_cast<std::uint8_t>(0x80u >> (mBitCount % 8));
        }
        ++mBitCount;
    }
    const std::vector<std::uint8_t>& bytes() const { return mBytes; }
    std::size_t bitCount() const { return mBitCount; }

private:
    std::vector<std::uint8_t> mBytes;
    std::size_t mBitCount = 0;
};

inline void writeGroupHeader(PatchBitWriter& out, const XePatchGroupHeader& header)
{
    out.write(header.stride, 16);
    out.write(header.patchSize, 8);
    out.write(header.layerType, 8);
}

inline void writePatchHeader(PatchBitWriter& out, const XePatchHeader& header)
{
    out.write(header.quant_wbits, 8);
    if (header.quant_wbits == XePatchDecoder::END_OF_PATCHES)
    {
        return;
    }
    out.write(std::bit_cast<std::uint32_t>(header.dc_offset), 32);
    out.write(header.range, 16);
    out.write(header.patchids, 10);
}

// Writes coefficients in stream order: 0 as one bit, a value as 1, 1, sign
// and magnitude, and 1, 0 once only zeros follow.
inline void writeCoefficients(PatchBitWriter& out, const std::vector<std::int32_t>& stream,
                              std::int32_t word_bits)
{
    std::size_t end = stream.size();
    while (end > 0 && stream[end - 1] == 0)
    {
        --end;
    }
    for (std::size_t k = 0; k < end; ++k)
    {
        if (stream[k] == 0)
        {
            out.writeBit(0);
            continue;
        }
        out.writeBit(1);
        out.writeBit(1);
        out.writeBit(stream[k] < 0);
        out.write(static_cast<std::uint32_t>(std::abs(stream[k])), word_bits);
    }
    if (end < stream.size())
    {
        out.writeBit(1);
        out.writeBit(0);
    }
}

// One encoded patch: its header, its coefficients in stream order, and the
// most its decoded samples may differ from the input through quantisation.
struct EncodedPatch
{
    XePatchHeader header;
    std::vector<std::int32_t> stream;
    double tolerance = 0.0;
};

// Encodes size x size samples (row-major) with quantisation shift q - 2 and
// the given word bits; copy_matrix gives the zig-zag number of each block
// position. The offset is the lowest sample and the range the spread,
// rounded up.
inline EncodedPatch encodePatch(const std::vector<double>& samples, std::int32_t size,
                                const std::vector<std::int32_t>& copy_matrix, std::int32_t q,
                                std::int32_t word_bits, std::uint16_t patchids)
{
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EncodedPatch patch;
    patch.header.dc_offset = static_cast<float>(*low);
    patch.header.range = static_cast<std::uint16_t>(std::max(1.0, std::ceil(*high - *low)));
    patch.header.quant_wbits = static_cast<std::uint8_t>((q - 2) << 4 | (word_bits - 2));
    patch.header.patchids = patchids;

    const double mult = patch.header.range / std::ldexp(1.0, q);
    const double add = std::ldexp(1.0, q - 1) * mult + patch.header.dc_offset;
    const double pi = std::numbers::pi;
    const auto weight = [](std::int32_t f) { return f == 0 ? std::sqrt(0.5) : 1.0; };
    const auto basis = [&](std::int32_t f, std::int32_t n)
    { return std::cos((2 * n + 1) * f * pi / (2.0 * size)); };

    patch.stream.assign(static_cast<std::size_t>(size * size), 0);
    double error_sum = 0.0;
    for (std::int32_t v = 0; v < size; ++v)
    {
        for (std::int32_t u = 0; u < size; ++u)
        {
            double sum = 0.0;
            for (std::int32_t r = 0; r < size; ++r)
            {
                for (std::int32_t n = 0; n < size; ++n)
                {
                    sum += (samples[static_cast<std::size_t>(r * size + n)] - add) / mult * basis(v, r) *
                           basis(u, n);
                }
            }
            const double coefficient = 2.0 / size * weight(u) * weight(v) * sum;
            const double factor = 1.0 + 2.0 * (u + v);
            const auto quantised = static_cast<std::int32_t>(std::lround(coefficient / factor));
            patch.stream[static_cast<std::size_t>(copy_matrix[static_cast<std::size_t>(v * size + u)])] =
                quantised;
            error_sum += std::abs(coefficient - quantised * factor);
        }
    }
    // Each coefficient's error reaches a sample through a basis product of
    // at most 2 / size.
    patch.tolerance = error_sum * 2.0 / size * mult;
    return patch;
}

// The decoder's zig-zag table for its current size, row-major.
inline std::vector<std::int32_t> copyMatrixOf(const XePatchDecoder& decoder)
{
    const std::int32_t size = decoder.getTableSize();
    std::vector<std::int32_t> matrix;
    for (std::int32_t row = 0; row < size; ++row)
    {
        for (std::int32_t column = 0; column < size; ++column)
        {
            matrix.push_back(decoder.getCopyMatrix(row, column));
        }
    }
    return matrix;
}
