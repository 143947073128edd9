// Mesh level-of-detail blocks downloaded from the asset service: a
// compressed binary-form array of faces with quantised positions, normals,
// texture coordinates, weights and triangle lists. The first byte's low bit
// picks whether the rest is the block as it came (hostile zlib streams) or
// the binary form, compressed here, so that fuzzed face data gets past the
// decompression.

#include "xefuzzsupport.h"
#include "xepointer.h"
#include "xevolume.h"
#include "xevolumeparams.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    if (size == 0)
    {
        return 0;
    }
    std::vector<uint8_t> block(data + 1, data + size);
    if (data[0] & 1)
    {
        uLongf length = compressBound(static_cast<uLong>(block.size()));
        std::vector<uint8_t> packed(length);
        xefuzz::require(compress2(packed.data(), &length, block.data(), static_cast<uLong>(block.size()),
                                  Z_BEST_SPEED) == Z_OK,
                        "zlib could not compress the input");
        packed.resize(length);
        block.swap(packed);
    }

    XeVolumeParams params;
    params.setType(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE);
    params.setSculptID(XeUUID("00000000-0000-0000-0000-000000000001"), Xe_SCULPT_TYPE_MESH);
    XePointer<XeVolume> volume = new XeVolume(params, 3.f);
    if (volume->unpackVolumeFaces(block.data(), static_cast<int32_t>(block.size())))
    {
        volume->getNumTriangles();
    }
    return 0;
}
