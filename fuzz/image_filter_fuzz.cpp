// Filter files, which users may add themselves: parsed from a file and run on
// a small picture. The fourth component of each pixel must come through
// every command unchanged.

#include "xefuzzsupport.h"
#include "xeimagefilter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    static const std::string& path = xefuzz::scratchPath("filter.xml");
    xefuzz::writeScratch(path, xefuzz::asText(data, size));

    // The input's length picks the layout, so that both pixel sizes and
    // one-row pictures meet every kind of input.
    const std::int8_t comps = size % 2 == 0 ? 3 : 4;
    const std::uint16_t width = 7;
    const std::uint16_t height = size % 3 == 0 ? 1 : 6;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * comps);
    for (std::size_t i = 0; i < pixels.size(); ++i)
    {
        pixels[i] = static_cast<std::uint8_t>(i * 53 + 7);
    }
    XePointer<XeImageRaw> image = new XeImageRaw(pixels.data(), width, height, comps);

    XeImageFilter filter(path);
    filter.executeFilter(image);

    const std::uint8_t* out = image->getData();
    xefuzz::require(out != nullptr, "filtered image keeps its buffer");
    if (comps == 4)
    {
        for (std::size_t i = 3; i < pixels.size(); i += 4)
        {
            xefuzz::require(out[i] == pixels[i], "alpha unchanged");
        }
    }
    return 0;
}
