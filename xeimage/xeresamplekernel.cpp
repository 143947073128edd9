#include "xeresamplekernel.h"

#include "xeimage.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace
{
// 1.0 in the 2.14 box weights.
constexpr std::uint32_t BOX_ONE = 16384;

// Distance between destination samples in source samples, 16.16.
std::uint32_t axisStep(std::uint32_t src_len, std::uint32_t dst_len)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(src_len) * 65536u / dst_len);
}

// Position of destination sample i in source samples, 16.16: centres onto
// centres when growing, the start of the covered span when shrinking.
std::int64_t axisPosition(std::uint32_t src_len, std::uint32_t dst_len, bool growing, std::uint32_t i)
{
    const std::int64_t start =
        growing ? static_cast<std::int64_t>(src_len) * 32768 / dst_len - 32768 : 0;
    return start + static_cast<std::int64_t>(i) * axisStep(src_len, dst_len);
}

// One source sample and its weight in a box sum.
struct Tap
{
    std::uint32_t mIndex;
    std::uint32_t mWeight;
};

// The tables of one axis: per destination index the first source sample
// and its weight (growing), or the run of taps of its box sum (shrinking).
struct Axis
{
    bool mGrowing = true;
    std::vector<std::uint32_t> mIndex;
    std::vector<std::uint32_t> mWeight;
    std::vector<std::uint32_t> mTapStart; // shrinking: taps of i are [mTapStart[i], mTapStart[i + 1])
    std::vector<Tap> mTaps;

    Axis(std::uint32_t src_len, std::uint32_t dst_len)
        : mGrowing(dst_len >= src_len), mIndex(dst_len), mWeight(dst_len)
    {
        XeImageRaw::buildAxisWeights(src_len, dst_len, mGrowing, mWeight.data());
        const std::uint32_t last = src_len - 1;
        for (std::uint32_t i = 0; i < dst_len; ++i)
        {
            const std::int64_t whole = axisPosition(src_len, dst_len, mGrowing, i) >> 16;
            mIndex[i] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(whole, 0, last));
        }
        if (mGrowing)
        {
            return;
        }
        mTapStart.reserve(dst_len + 1);
        for (std::uint32_t i = 0; i < dst_len; ++i)
        {
            mTapStart.push_back(static_cast<std::uint32_t>(mTaps.size()));
            const std::uint32_t share = mWeight[i] >> 16;
            const std::uint32_t first = mWeight[i] & 0xFFFF;
            std::uint32_t index = mIndex[i];
            mTaps.push_back({index, first});
            std::uint32_t remaining = BOX_ONE - std::min(first, BOX_ONE);
            while (remaining > share)
            {
                mTaps.push_back({std::min(++index, last), share});
                remaining -= share;
            }
            // Rounding can carry the span one sample past the end; the
            // last sample then takes the rest, keeping the total at 1.0.
            mTaps.push_back({std::min(++index, last), remaining});
        }
        mTapStart.push_back(static_cast<std::uint32_t>(mTaps.size()));
    }

    // The second sample of a growing axis (the first one when its weight
    // is 0, so that the last sample is never passed).
    std::uint32_t next(std::uint32_t i) const { return mWeight[i] ? mIndex[i] + 1 : mIndex[i]; }
};

// Box sums along one source row for every destination column, per
// component, in 2.14 (weights total 1.0).
template <int C>
void rowBoxSums(const std::uint8_t* row, const Axis& columns, std::uint32_t* out)
{
    const std::size_t dst_width = columns.mIndex.size();
    for (std::size_t i = 0; i < dst_width; ++i)
    {
        std::uint32_t sum[C] = {};
        for (std::uint32_t t = columns.mTapStart[i]; t < columns.mTapStart[i + 1]; ++t)
        {
            const Tap& tap = columns.mTaps[t];
            const std::uint8_t* sample = row + static_cast<std::size_t>(tap.mIndex) * C;
            for (int k = 0; k < C; ++k)
            {
                sum[k] += sample[k] * tap.mWeight;
            }
        }
        for (int k = 0; k < C; ++k)
        {
            out[i * C + k] = sum[k];
        }
    }
}

// Linear blend of two 2.14 box sums with an 8-bit weight towards the far
// one, back to an 8-bit sample.
inline std::uint8_t blendSums(std::uint32_t weight, std::uint32_t near_sum, std::uint32_t far_sum)
{
    return static_cast<std::uint8_t>(weight == 0 ? near_sum >> 14
                                                 : ((weight * far_sum + (256 - weight) * near_sum) >> 12) >> 10);
}

template <int C>
void growBoth(const std::uint8_t* src, int src_row_bytes, std::uint8_t* dst, int dst_row_bytes,
              const Axis& columns, const Axis& rows)
{
    for (std::size_t j = 0; j < rows.mIndex.size(); ++j)
    {
        const std::uint32_t wy = rows.mWeight[j];
        const std::uint8_t* row0 = src + static_cast<std::size_t>(rows.mIndex[j]) * src_row_bytes;
        const std::uint8_t* row1 = src + static_cast<std::size_t>(rows.next(j)) * src_row_bytes;
        std::uint8_t* out = dst + j * static_cast<std::size_t>(dst_row_bytes);
        for (std::size_t i = 0; i < columns.mIndex.size(); ++i)
        {
            const std::uint32_t wx = columns.mWeight[i];
            const std::size_t x0 = static_cast<std::size_t>(columns.mIndex[i]) * C;
            const std::size_t x1 = static_cast<std::size_t>(columns.next(i)) * C;
            for (int k = 0; k < C; ++k)
            {
                const std::uint32_t top = row0[x0 + k] * (256 - wx) + row0[x1 + k] * wx;
                const std::uint32_t bottom = row1[x0 + k] * (256 - wx) + row1[x1 + k] * wx;
                out[i * C + k] = static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy) >> 16);
            }
        }
    }
}

template <int C>
void growWidthShrinkHeight(const std::uint8_t* src, int src_width, int src_row_bytes, std::uint8_t* dst,
                           int dst_row_bytes, const Axis& columns, const Axis& rows)
{
    std::vector<std::uint32_t> column_sums(static_cast<std::size_t>(src_width) * C);
    for (std::size_t j = 0; j < rows.mIndex.size(); ++j)
    {
        std::fill(column_sums.begin(), column_sums.end(), 0u);
        for (std::uint32_t t = rows.mTapStart[j]; t < rows.mTapStart[j + 1]; ++t)
        {
            const Tap& tap = rows.mTaps[t];
            const std::uint8_t* row = src + static_cast<std::size_t>(tap.mIndex) * src_row_bytes;
            for (std::size_t n = 0; n < column_sums.size(); ++n)
            {
                column_sums[n] += row[n] * tap.mWeight;
            }
        }
        std::uint8_t* out = dst + j * static_cast<std::size_t>(dst_row_bytes);
        for (std::size_t i = 0; i < columns.mIndex.size(); ++i)
        {
            const std::uint32_t wx = columns.mWeight[i];
            const std::size_t x0 = static_cast<std::size_t>(columns.mIndex[i]) * C;
            const std::size_t x1 = static_cast<std::size_t>(columns.next(i)) * C;
            for (int k = 0; k < C; ++k)
            {
                out[i * C + k] = blendSums(wx, column_sums[x0 + k], column_sums[x1 + k]);
            }
        }
    }
}

template <int C>
void shrinkWidthGrowHeight(const std::uint8_t* src, int src_row_bytes, std::uint8_t* dst, int dst_row_bytes,
                           const Axis& columns, const Axis& rows)
{
    const std::size_t width = columns.mIndex.size();
    std::vector<std::uint32_t> sums0(width * C);
    std::vector<std::uint32_t> sums1(width * C);
    for (std::size_t j = 0; j < rows.mIndex.size(); ++j)
    {
        const std::uint32_t wy = rows.mWeight[j];
        rowBoxSums<C>(src + static_cast<std::size_t>(rows.mIndex[j]) * src_row_bytes, columns, sums0.data());
        if (wy)
        {
            rowBoxSums<C>(src + static_cast<std::size_t>(rows.next(j)) * src_row_bytes, columns, sums1.data());
        }
        std::uint8_t* out = dst + j * static_cast<std::size_t>(dst_row_bytes);
        for (std::size_t n = 0; n < width * C; ++n)
        {
            out[n] = blendSums(wy, sums0[n], sums1[n]);
        }
    }
}

template <int C>
void shrinkBoth(const std::uint8_t* src, int src_row_bytes, std::uint8_t* dst, int dst_row_bytes,
                const Axis& columns, const Axis& rows)
{
    const std::size_t width = columns.mIndex.size();
    std::vector<std::uint32_t> sums(width * C);
    std::vector<std::uint32_t> total(width * C);
    for (std::size_t j = 0; j < rows.mIndex.size(); ++j)
    {
        std::fill(total.begin(), total.end(), 0u);
        for (std::uint32_t t = rows.mTapStart[j]; t < rows.mTapStart[j + 1]; ++t)
        {
            const Tap& tap = rows.mTaps[t];
            rowBoxSums<C>(src + static_cast<std::size_t>(tap.mIndex) * src_row_bytes, columns, sums.data());
            for (std::size_t n = 0; n < width * C; ++n)
            {
                total[n] += tap.mWeight * (sums[n] >> 5);
            }
        }
        std::uint8_t* out = dst + j * static_cast<std::size_t>(dst_row_bytes);
        for (std::size_t n = 0; n < width * C; ++n)
        {
            out[n] = static_cast<std::uint8_t>(total[n] >> 23);
        }
    }
}
} // namespace

void XeImageRaw::buildAxisWeights(std::uint32_t src_len, std::uint32_t dst_len, bool growing,
                                  std::uint32_t* table)
{
    if (src_len == 0 || dst_len == 0)
    {
        return;
    }
    const std::uint32_t step = axisStep(src_len, dst_len);
    const std::uint32_t share = dst_len * BOX_ONE / src_len + 1;
    for (std::uint32_t i = 0; i < dst_len; ++i)
    {
        const std::int64_t p = axisPosition(src_len, dst_len, growing, i);
        if (growing)
        {
            const std::int64_t whole = p >> 16;
            table[i] = whole >= 0 && whole + 2 <= static_cast<std::int64_t>(src_len)
                           ? static_cast<std::uint32_t>((p >> 8) & 255)
                           : 0;
        }
        else
        {
            const std::uint32_t a = i * step;
            table[i] = (share << 16) | (((256 - ((a >> 8) & 255)) * share) >> 8);
        }
    }
}

template <int C>
void resampleKernel(const std::uint8_t* src, int src_width, int src_height, int src_row_bytes, std::uint8_t* dst,
                    int dst_width, int dst_height, int dst_row_bytes)
{
    if (!src || !dst || src_width < 1 || src_height < 1 || dst_width < 1 || dst_height < 1)
    {
        return;
    }
    const Axis columns(static_cast<std::uint32_t>(src_width), static_cast<std::uint32_t>(dst_width));
    const Axis rows(static_cast<std::uint32_t>(src_height), static_cast<std::uint32_t>(dst_height));
    if (columns.mGrowing && rows.mGrowing)
    {
        growBoth<C>(src, src_row_bytes, dst, dst_row_bytes, columns, rows);
    }
    else if (columns.mGrowing)
    {
        growWidthShrinkHeight<C>(src, src_width, src_row_bytes, dst, dst_row_bytes, columns, rows);
    }
    else if (rows.mGrowing)
    {
        shrinkWidthGrowHeight<C>(src, src_row_bytes, dst, dst_row_bytes, columns, rows);
    }
    else
    {
        shrinkBoth<C>(src, src_row_bytes, dst, dst_row_bytes, columns, rows);
    }
}

template void resampleKernel<1>(const std::uint8_t*, int, int, int, std::uint8_t*, int, int, int);
template void resampleKernel<3>(const std::uint8_t*, int, int, int, std::uint8_t*, int, int, int);
template void resampleKernel<4>(const std::uint8_t*, int, int, int, std::uint8_t*, int, int, int);
