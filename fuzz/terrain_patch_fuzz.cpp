// Terrain layer packets from a simulator: the group header, then patch
// headers and their coefficient bit streams up to the end marker, each patch
// decompressed into a region-sized height field at the place its position
// names, as the land surface places them.

#include "xebitpack.h"
#include "xefuzzsupport.h"
#include "xepatchdecoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace
{
constexpr std::size_t kFieldEdge = 256;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    XeBitPack bits(data, size);
    // Shared across inputs as in the viewer, so that the tables are built
    // once per size; each packet's group header resets the rest.
    static XePatchDecoder decoder;
    XePatchGroupHeader group;
    if (!decoder.decodeGroupHeader(bits, group))
    {
        return 0;
    }
    xefuzz::require(decoder.init(group.patchSize), "an accepted patch size builds its tables");
    decoder.setGroupHeader(group);

    const std::size_t edge = group.patchSize;
    static std::vector<float> field(kFieldEdge * kFieldEdge, 0.f);
    std::vector<std::int32_t> coefficients(edge * edge);
    XePatchHeader header;
    while (decoder.decodeHeader(bits, header) && header.quant_wbits != XePatchDecoder::END_OF_PATCHES)
    {
        if (!decoder.decode(bits, coefficients))
        {
            break;
        }
        // Column and row of the patch from its position, as the land does.
        const std::size_t offset =
            (header.patchids & 0x1F) * edge + (header.patchids >> 5) * edge * std::size_t(group.stride);
        if (offset > field.size())
        {
            continue;
        }
        const std::span<float> place = std::span<float>(field).subspan(offset);
        if (!decoder.decompress(place, coefficients, header))
        {
            continue;
        }
        for (std::size_t r = 0; r < edge; ++r)
        {
            for (std::size_t n = 0; n < edge; ++n)
            {
                xefuzz::require(std::isfinite(place[r * group.stride + n]), "decoded samples are finite");
            }
        }
    }
    return 0;
}
