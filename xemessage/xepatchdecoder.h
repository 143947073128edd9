#pragma once

// Decoding of the compressed square patches in which simulators send a
// region's land heights and wind field. A layer packet starts with a group
// header (row stride, patch edge, layer kind); each patch then has a header
// (offset, range, quantisation), its cosine-transform coefficients in
// zig-zag order, entropy-coded bit by bit, and an end marker closes the list.
// The packet comes from the network, so every read is bounded by its length
// and a patch whose bits run out, whose size the decoder does not support or
// whose samples would land outside the caller's array is reported as failed.

#include <cstddef>
#include <cstdint>
#include <span>

class XeBitPack;

// The group header of one layer packet.
struct XePatchGroupHeader
{
    std::uint16_t stride = 0;   // distance between output rows, in samples
    std::uint8_t patchSize = 0; // the patch edge N
    std::uint8_t layerType = 0; // "L" land, "7" wind, ...
};

// The header of one patch.
struct XePatchHeader
{
    float dc_offset = 0.f;        // added to every sample
    std::uint16_t range = 0;      // range of the sample values
    std::uint8_t quant_wbits = 0; // high nibble: quantisation shift; low: word bits - 2
    std::uint16_t patchids = 0;   // patch position (10 bits on the wire)
};

// The state the decoding steps share: the tables for one patch size, the
// current group header and the word bits of the last patch header.
class XePatchDecoder
{
public:
    static constexpr std::int32_t MAX_PATCH_SIZE = 32;
    // quant_wbits of the marker that ends the patches of a packet ("a").
    static constexpr std::uint8_t END_OF_PATCHES = 97;

    // The patch edges the decoder handles: 16 (land) and 32.
    static bool isSupportedPatchSize(std::int32_t size) { return size == 16 || size == 32; }

    // Builds the dequantisation, cosine and zig-zag tables for patches of
    // size x size, unless they were last built for that size. False, with
    // the tables left as they were, for an unsupported size.
    bool init(std::int32_t size);
    // Copies the header; its stride and patch size place decompressed
    // samples.
    void setGroupHeader(const XePatchGroupHeader& header);

    // Reads stride (16 bits), patch size (8) and layer type (8); the patch
    // size becomes the current one. False when the packet ends first or
    // the size is unsupported; the current size is then none, so that no
    // patch decodes until a valid group header comes.
    bool decodeGroupHeader(XeBitPack& bitpack, XePatchGroupHeader& header);
    // Reads one patch header. The end marker gives the all-zero header with
    // quant_wbits END_OF_PATCHES and reads nothing more. False when the
    // packet ends first or the offset is not a finite number.
    bool decodeHeader(XeBitPack& bitpack, XePatchHeader& header);
    // Reads the N x N coefficients of one patch in stream order. False when
    // there is no current patch size, coefficients holds fewer than N x N
    // values, or the packet ends first (missing bits read as 0, so the
    // values are then defined but meaningless).
    bool decode(XeBitPack& bitpack, std::span<std::int32_t> coefficients) const;
    // Dequantises and inverse-transforms the coefficients and writes sample
    // (row r, column n) to samples[r * stride + n], for the current group
    // header's size and stride. False, writing nothing, without a group
    // header, when the tables were not built for its size, or when either
    // span is too short for what would be read or written.
    bool decompress(std::span<float> samples, std::span<const std::int32_t> coefficients,
                    const XePatchHeader& header) const;

    // The size the tables were built for (0: none), how many times they were
    // built, and the zig-zag number of block position (row, column).
    std::int32_t getTableSize() const { return mTableSize; }
    std::uint32_t getBuildCount() const { return mBuildCount; }
    std::int32_t getCopyMatrix(std::int32_t row, std::int32_t column) const;
    std::int32_t getPatchSize() const { return mPatchSize; }
    std::int32_t getWordBits() const { return mWordBits; }

private:
    static constexpr std::int32_t MAX_CELLS = MAX_PATCH_SIZE * MAX_PATCH_SIZE;

    void buildCopyMatrix(std::int32_t size);

    XePatchGroupHeader mGroupHeader;
    bool mHasGroupHeader = false;
    std::int32_t mPatchSize = 0;
    std::int32_t mWordBits = 0;

    std::int32_t mTableSize = 0;
    std::uint32_t mBuildCount = 0;
    float mDequantize[MAX_CELLS] = {};
    float mCosines[MAX_CELLS] = {};
    std::int32_t mCopyMatrix[MAX_CELLS] = {};
};

// The decoder the viewer's layer handling shares (main thread only).
XePatchDecoder& getPatchDecoder();

// The decoding steps on the shared decoder, in the order a layer packet is
// read: decodePatchGroupHeader, initPatchDecoder(patchSize),
// setPatchGroupHeader, then per patch decodePatchHeader (stop at the end
// marker), decodePatch and decompressPatch. Each reports failure as above.
bool initPatchDecoder(std::int32_t size);
void setPatchGroupHeader(const XePatchGroupHeader& header);
bool decodePatchGroupHeader(XeBitPack& bitpack, XePatchGroupHeader& header);
bool decodePatchHeader(XeBitPack& bitpack, XePatchHeader& header);
bool decodePatch(XeBitPack& bitpack, std::span<std::int32_t> coefficients);
bool decompressPatch(std::span<float> samples, std::span<const std::int32_t> coefficients,
                     const XePatchHeader& header);
