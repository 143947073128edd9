// Compressed structured values (mesh blocks, cached replies). The first
// byte's low bit picks how the rest is used: as a compressed block as it came
// (hostile zlib streams), or compressed here first, so that the binary form
// behind the decompression meets fuzzed bytes too (the next bit puts the
// legacy header in front). A value that decompresses must survive
// compression and decompression unchanged.

#include "xefuzzsupport.h"
#include "xesdzip.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    if (size == 0)
    {
        return 0;
    }
    const uint8_t mode = data[0];
    std::string rest(xefuzz::asText(data + 1, size - 1));
    if ((mode & 3) == 3)
    {
        rest.insert(0, "<? XeSD/Binary ?>\n");
    }
    const std::string packed = (mode & 1) ? xefuzz::deflated(rest) : rest;
    const std::vector<uint8_t> block(packed.begin(), packed.end());
    const auto blockSize = static_cast<int32_t>(block.size());

    XeSD value;
    const XeSDUnzipResult result = unzip_xesd(value, block.data(), blockSize);

    // The stream form must agree; asked for more than the stream holds, it fails.
    std::istringstream stream(std::string(block.begin(), block.end()));
    XeSD fromStream;
    const XeSDUnzipResult streamResult = unzip_xesd(fromStream, stream, blockSize);
    xefuzz::require(result == streamResult, "stream and buffer forms disagree");
    std::istringstream shortStream(std::string(block.begin(), block.end()));
    XeSD fromShort;
    xefuzz::require(unzip_xesd(fromShort, shortStream, blockSize + 1) != UNZIP_OK,
                    "a stream shorter than its size unzipped");

    if (result != UNZIP_OK)
    {
        return 0;
    }
    xefuzz::requireEqual(value, fromStream, "stream and buffer forms read different values");
    const std::string zipped = zip_xesd(value);
    XeSD again;
    xefuzz::require(unzip_xesd(again, reinterpret_cast<const uint8_t*>(zipped.data()),
                               static_cast<int32_t>(zipped.size())) == UNZIP_OK,
                    "a zipped value does not unzip");
    xefuzz::requireEqual(value, again, "zip, unzip changed the value");
    return 0;
}
