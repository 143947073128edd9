// Prim shape parameters in their structured form (from files, the clipboard
// and replies): read from a serialized value, written back and read again,
// then turned into geometry at the detail the input's length picks.

#include "xefuzzsupport.h"
#include "xepointer.h"
#include "xevolume.h"
#include "xevolumeparams.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    XeSD value;
    if (!xefuzz::readValue(xefuzz::asText(data, size), value))
    {
        return 0;
    }
    XeVolumeParams params;
    if (!params.fromXeSD(value))
    {
        return 0;
    }
    XeVolumeParams again;
    xefuzz::require(again.fromXeSD(params.asXeSD()), "written shape parameters do not read back");
    // Profile values are kept on steps of 0.00001; beyond their legal range
    // of 0 to 1 a float is too coarse for the step to survive every copy,
    // so those may move by one step, which the tolerance allows for values
    // of 1 and more only.
    xefuzz::requireEqual(params.asXeSD(), again.asXeSD(), "shape parameters changed through their written form",
                         1.1e-5);

    static const float kDetails[] = {0.f, 1.f, 2.f, 3.f, 4.f};
    XePointer<XeVolume> volume = new XeVolume(params, kDetails[size % 5]);
    volume->getNumTriangles();
    return 0;
}
