// Sculpt maps: the pixels of a downloaded image become a prim's surface.
// The first bytes give the map's size, components, stitching type, detail
// and level; the rest is pixel data, usually less than the size promises.

#include "xefuzzsupport.h"
#include "xepointer.h"
#include "xevolume.h"
#include "xevolumeparams.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    FuzzedDataProvider input(data, size);
    const auto width = input.ConsumeIntegral<uint16_t>();
    const auto height = input.ConsumeIntegral<uint16_t>();
    const auto components = input.ConsumeIntegral<int8_t>();
    const auto type = input.ConsumeIntegral<uint8_t>();
    const auto detail = static_cast<float>(input.ConsumeIntegralInRange<int>(0, 4));
    const auto level = input.ConsumeIntegralInRange<int32_t>(-2, 8);
    const bool visible = input.ConsumeBool();
    const std::vector<uint8_t> pixels = input.ConsumeRemainingBytes<uint8_t>();

    XeVolumeParams params;
    params.setType(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_CIRCLE);
    params.setSculptID(XeUUID(), type);
    XePointer<XeVolume> volume = new XeVolume(params, detail);
    volume->sculpt(width, height, components, pixels.empty() ? nullptr : pixels.data(), pixels.size(), level,
                   visible);
    volume->getNumTriangles();
    return 0;
}
