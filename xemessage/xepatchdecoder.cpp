#include "xepatchdecoder.h"

#include "xebitpack.h"
#include "xeerror.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace
{
// Weight of the zero frequency in the orthonormal cosine transform: sqrt(1/2).
constexpr float ZERO_FREQUENCY_WEIGHT = 0.70710677f;

// Reads count (at most 32) bits as the little-endian integer their 8-bit
// chunks form; false when the packet ended first.
bool readBits(XeBitPack& bitpack, std::int32_t count, std::uint32_t& value)
{
    std::uint8_t bytes[4] = {};
    const bool complete = bitpack.bitUnpack(bytes, count);
    value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
            std::uint32_t(bytes[3]) << 24;
    return complete;
}

// Reads count bits into one header field.
template <typename T> bool readField(XeBitPack& bitpack, std::int32_t count, T& field)
{
    std::uint32_t value = 0;
    const bool complete = readBits(bitpack, count, value);
    if constexpr (std::is_same_v<T, float>)
    {
        field = std::bit_cast<float>(value);
    }
    else
    {
        field = static_cast<T>(value);
    }
    return complete;
}

// The separable inverse transform of an N x N block, in place: first every
// column, then every row. With N a constant the compiler unrolls both
// passes.
template <std::int32_t N> void inverseTransform(float* block, const float* cosines)
{
    float columns[N * N];
    for (std::int32_t c = 0; c < N; ++c)
    {
        for (std::int32_t n = 0; n < N; ++n)
        {
            float sum = ZERO_FREQUENCY_WEIGHT * cosines[n] * block[c];
            for (std::int32_t v = 1; v < N; ++v)
            {
                sum += cosines[v * N + n] * block[v * N + c];
            }
            columns[n * N + c] = sum;
        }
    }
    constexpr float scale = 2.f / N;
    for (std::int32_t r = 0; r < N; ++r)
    {
        const float* row = columns + r * N;
        for (std::int32_t n = 0; n < N; ++n)
        {
            float sum = ZERO_FREQUENCY_WEIGHT * cosines[n] * row[0];
            for (std::int32_t u = 1; u < N; ++u)
            {
                sum += cosines[u * N + n] * row[u];
            }
            block[r * N + n] = scale * sum;
        }
    }
}
} // namespace

bool XePatchDecoder::init(std::int32_t size)
{
    if (!isSupportedPatchSize(size))
    {
        XE_WARNS_ONCE("Messaging") << "Unsupported terrain patch size " << size;
        return false;
    }
    if (size == mTableSize)
    {
        return true;
    }
    const float pi = std::numbers::pi_v<float>;
    for (std::int32_t j = 0; j < size; ++j)
    {
        for (std::int32_t i = 0; i < size; ++i)
        {
            mDequantize[j * size + i] = 1.f + 2.f * static_cast<float>(i + j);
        }
    }
    for (std::int32_t u = 0; u < size; ++u)
    {
        for (std::int32_t n = 0; n < size; ++n)
        {
            mCosines[u * size + n] =
                std::cos(static_cast<float>((2 * n + 1) * u) * pi / static_cast<float>(2 * size));
        }
    }
    buildCopyMatrix(size);
    mTableSize = size;
    ++mBuildCount;
    return true;
}

// Numbers the block positions in zig-zag order: along the first row, then
// back and forth along the anti-diagonals, ending at the far corner.
void XePatchDecoder::buildCopyMatrix(std::int32_t size)
{
    std::int32_t i = 0; // column
    std::int32_t j = 0; // row
    bool diagonal = false;
    bool right = true;
    for (std::int32_t count = 0; i < size && j < size && count < size * size; ++count)
    {
        mCopyMatrix[j * size + i] = count;
        if (!diagonal)
        {
            if (right)
            {
                i < size - 1 ? ++i : ++j;
            }
            else
            {
                j < size - 1 ? ++j : ++i;
            }
            right = !right;
            diagonal = true;
        }
        else if (right)
        {
            ++i;
            --j;
            diagonal = !(i == size - 1 || j == 0);
        }
        else
        {
            --i;
            ++j;
            diagonal = !(i == 0 || j == size - 1);
        }
    }
}

std::int32_t XePatchDecoder::getCopyMatrix(std::int32_t row, std::int32_t column) const
{
    if (row < 0 || column < 0 || row >= mTableSize || column >= mTableSize)
    {
        return -1;
    }
    return mCopyMatrix[row * mTableSize + column];
}

void XePatchDecoder::setGroupHeader(const XePatchGroupHeader& header)
{
    mGroupHeader = header;
    mHasGroupHeader = true;
}

bool XePatchDecoder::decodeGroupHeader(XeBitPack& bitpack, XePatchGroupHeader& header)
{
    bool complete = readField(bitpack, 16, header.stride);
    complete = readField(bitpack, 8, header.patchSize) && complete;
    complete = readField(bitpack, 8, header.layerType) && complete;
    mPatchSize = 0;
    if (!complete)
    {
        XE_WARNS_ONCE("Messaging") << "Terrain layer packet too short for its group header";
        return false;
    }
    if (!isSupportedPatchSize(header.patchSize))
    {
        XE_WARNS_ONCE("Messaging") << "Unsupported terrain patch size " << std::int32_t(header.patchSize);
        return false;
    }
    mPatchSize = header.patchSize;
    return true;
}

bool XePatchDecoder::decodeHeader(XeBitPack& bitpack, XePatchHeader& header)
{
    header = XePatchHeader();
    if (!readField(bitpack, 8, header.quant_wbits))
    {
        XE_WARNS_ONCE("Messaging") << "Terrain layer packet ends inside a patch header";
        return false;
    }
    if (header.quant_wbits == END_OF_PATCHES)
    {
        return true;
    }
    bool complete = readField(bitpack, 32, header.dc_offset);
    complete = readField(bitpack, 16, header.range) && complete;
    complete = readField(bitpack, 10, header.patchids) && complete;
    mWordBits = (header.quant_wbits & 0x0F) + 2;
    if (!complete)
    {
        XE_WARNS_ONCE("Messaging") << "Terrain layer packet ends inside a patch header";
        return false;
    }
    if (!std::isfinite(header.dc_offset))
    {
        XE_WARNS_ONCE("Messaging") << "Terrain patch with a non-finite offset rejected";
        return false;
    }
    return true;
}

bool XePatchDecoder::decode(XeBitPack& bitpack, std::span<std::int32_t> coefficients) const
{
    const std::size_t cells = static_cast<std::size_t>(mPatchSize) * static_cast<std::size_t>(mPatchSize);
    if (cells == 0 || coefficients.size() < cells)
    {
        XE_WARNS_ONCE("Messaging") << "Terrain patch decoded without a valid group header or room for "
                                   << mPatchSize << " x " << mPatchSize << " coefficients";
        return false;
    }
    std::fill(coefficients.begin(), coefficients.begin() + static_cast<std::ptrdiff_t>(cells), 0);
    bool complete = true;
    for (std::size_t k = 0; k < cells && complete; ++k)
    {
        std::uint32_t present = 0;
        complete = readBits(bitpack, 1, present);
        if (!present)
        {
            continue;
        }
        std::uint32_t more = 0;
        complete = readBits(bitpack, 1, more) && complete;
        if (!more)
        {
            break; // the rest are zero
        }
        std::uint32_t negative = 0;
        std::uint32_t magnitude = 0;
        complete = readBits(bitpack, 1, negative) && complete;
        complete = readBits(bitpack, mWordBits, magnitude) && complete;
        // At most 17 word bits: the magnitude fits.
        const auto value = static_cast<std::int32_t>(magnitude);
        coefficients[k] = negative ? -value : value;
    }
    if (!complete)
    {
        XE_WARNS_ONCE("Messaging") << "Terrain layer packet ends inside a patch";
        std::fill(coefficients.begin(), coefficients.begin() + static_cast<std::ptrdiff_t>(cells), 0);
        return false;
    }
    return true;
}

bool XePatchDecoder::decompress(std::span<float> samples, std::span<const std::int32_t> coefficients,
                                const XePatchHeader& header) const
{
    if (!mHasGroupHeader || mGroupHeader.patchSize == 0 || mGroupHeader.patchSize != mTableSize)
    {
        XE_WARNS_ONCE("Messaging") << "Terrain patch decompressed without tables for its group header";
        return false;
    }
    const std::int32_t size = mTableSize;
    const std::size_t stride = mGroupHeader.stride;
    const std::size_t cells = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    const std::size_t needed = (static_cast<std::size_t>(size) - 1) * stride + static_cast<std::size_t>(size);
    if (coefficients.size() < cells || samples.size() < needed)
    {
        XE_WARNS_ONCE("Messaging") << "Terrain patch of size " << size << " at stride " << stride
                                   << " does not fit the output";
        return false;
    }

    const std::int32_t q = (header.quant_wbits >> 4) + 2;
    const float mult = static_cast<float>(header.range) / static_cast<float>(1 << q);
    const float add = static_cast<float>(1 << (q - 1)) * mult + header.dc_offset;

    float block[MAX_CELLS];
    for (std::size_t k = 0; k < cells; ++k)
    {
        block[k] =
            static_cast<float>(coefficients[static_cast<std::size_t>(mCopyMatrix[k])]) * mDequantize[k];
    }
    if (size == 16)
    {
        inverseTransform<16>(block, mCosines);
    }
    else
    {
        inverseTransform<32>(block, mCosines);
    }
    for (std::int32_t r = 0; r < size; ++r)
    {
        float* out = samples.data() + static_cast<std::size_t>(r) * stride;
        const float* in = block + r * size;
        for (std::int32_t n = 0; n < size; ++n)
        {
            out[n] = in[n] * mult + add;
        }
    }
    return true;
}

XePatchDecoder& getPatchDecoder()
{
    static XePatchDecoder decoder;
    return decoder;
}

bool initPatchDecoder(std::int32_t size)
{
    return getPatchDecoder().init(size);
}

void setPatchGroupHeader(const XePatchGroupHeader& header)
{
    getPatchDecoder().setGroupHeader(header);
}

bool decodePatchGroupHeader(XeBitPack& bitpack, XePatchGroupHeader& header)
{
    return getPatchDecoder().decodeGroupHeader(bitpack, header);
}

bool decodePatchHeader(XeBitPack& bitpack, XePatchHeader& header)
{
    return getPatchDecoder().decodeHeader(bitpack, header);
}

bool decodePatch(XeBitPack& bitpack, std::span<std::int32_t> coefficients)
{
    return getPatchDecoder().decode(bitpack, coefficients);
}

bool decompressPatch(std::span<float> samples, std::span<const std::int32_t> coefficients,
                     const XePatchHeader& header)
{
    return getPatchDecoder().decompress(samples, coefficients, header);
}
