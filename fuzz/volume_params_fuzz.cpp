// Prim shape parameters in their structured form (from files, the clipboard
// and replies): read from a serialized value, written back and read again,
// then turned into geometry at the detail the input's length picks.

#include "xefuzzsupport.h"
#include "xepointer.h"
#include "xesdserialize.h"
#include "xevolume.h"
#include "xevolumeparams.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    std::istringstream in{std::string(xefuzz::asText(data, size))};
    XeSD value;
    if (!XeSDSerialize::deserialize(value, in, static_cast<int64_t>(size)))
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
    xefuzz::requireEqual(params.asXeSD(), again.asXeSD(), "shape parameters changed through their written form");

    static const float kDetails[] = {0.f, 1.f, 2.f, 3.f, 4.f};
    XePointer<XeVolume> volume = new XeVolume(params, kDetails[size % 5]);
    volume->getNumTriangles();
    return 0;
}
