#pragma once

// The per-pixel resampling kernels behind XeImageRaw::resampleInto, one per
// component count (1, 3 and 4 bytes per pixel), in integer arithmetic with
// fractions dropped: bilinear with 8-bit weights on a growing axis, a box
// sum with 2.14 weights on a shrinking one. Rows are row_bytes apart.

#include <cstdint>

template <int COMPONENTS>
void resampleKernel(const std::uint8_t* src, int src_width, int src_height, int src_row_bytes,
                    std::uint8_t* dst, int dst_width, int dst_height, int dst_row_bytes);

extern template void resampleKernel<1>(const std::uint8_t*, int, int, int, std::uint8_t*, int, int, int);
extern template void resampleKernel<3>(const std::uint8_t*, int, int, int, std::uint8_t*, int, int, int);
extern template void resampleKernel<4>(const std::uint8_t*, int, int, int, std::uint8_t*, int, int, int);
