// Navigation-mesh blocks from the simulator: inflated without parsing, zlib
// or gzip wrapper alike. The first byte's low bit picks whether the rest is
// the block as it came (hostile streams) or bytes compressed here first (the
// next bit picks the gzip wrapper), which must come back exactly.

#include "xefuzzsupport.h"
#include "xesdzip.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    if (size == 0)
    {
        return 0;
    }
    const uint8_t mode = data[0];
    const std::string rest(xefuzz::asText(data + 1, size - 1));
    const bool selfMade = (mode & 1) != 0;
    const std::string block = selfMade ? xefuzz::deflated(rest, (mode & 2) != 0) : rest;

    std::istringstream stream(block);
    bool valid = true;
    uint64_t outSize = 0;
    uint8_t* out = unzip_xesdNavMesh(valid, outSize, stream, static_cast<int32_t>(block.size()));
    xefuzz::require(out == nullptr || valid, "a buffer came back marked invalid");
    if (selfMade)
    {
        xefuzz::require(valid, "a block compressed here did not inflate");
        xefuzz::require(outSize == rest.size() && (outSize == 0 || std::memcmp(out, rest.data(), outSize) == 0),
                        "inflated bytes differ from what was compressed");
    }
    std::free(out);

    // Asked for more than the stream holds, the read fails cleanly.
    std::istringstream shortStream(block);
    valid = true;
    out = unzip_xesdNavMesh(valid, outSize, shortStream, static_cast<int32_t>(block.size()) + 1);
    xefuzz::require(out == nullptr && !valid, "a stream shorter than its size inflated");
    return 0;
}
