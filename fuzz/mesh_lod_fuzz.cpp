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

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    if (size == 0)
    {
        return 0;
    }
    const std::string rest(xefuzz::asText(data + 1, size - 1));
    const std::string block = (data[0] & 1) ? xefuzz::deflated(rest) : rest;

    XeVolumeParams params;
    params.setType(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE);
    params.setSculptID(XeUUID("00000000-0000-0000-0000-000000000001"), Xe_SCULPT_TYPE_MESH);
    XePointer<XeVolume> volume = new XeVolume(params, 3.f);
    if (volume->unpackVolumeFaces(reinterpret_cast<const uint8_t*>(block.data()),
                                  static_cast<int32_t>(block.size())))
    {
        volume->getNumTriangles();
    }
    return 0;
}
