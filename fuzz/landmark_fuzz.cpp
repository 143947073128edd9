// Downloaded landmark assets: the text as the landmark list hands it over
// (with a terminating zero, length counting it) and the same bytes without
// any zero, where the reader must stay inside the given length.

#include "xefuzzsupport.h"
#include "xelandmark.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
void check(const char* bytes, std::int32_t length)
{
    std::unique_ptr<XeLandmark> landmark = XeLandmark::constructFromString(bytes, length);
    if (!landmark)
    {
        return;
    }
    XeUUID region;
    const bool hasRegion = landmark->regionId(region);
    xefuzz::require(!hasRegion || region.isNonZero(), "a landmark's region id is null");
    XeVector3d pos;
    // Nothing is cached here: only a landmark without region resolves.
    xefuzz::require(landmark->resolveGlobalPosition(pos) != hasRegion,
                    "a landmark resolved against its kind");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    if (size > (1u << 20))
    {
        return 0;
    }
    // Exactly sized buffers, so a read past the length is caught.
    auto exact = std::make_unique<char[]>(size);
    if (size > 0)
    {
        std::memcpy(exact.get(), data, size);
    }
    check(exact.get(), static_cast<std::int32_t>(size));

    auto terminated = std::make_unique<char[]>(size + 1);
    if (size > 0)
    {
        std::memcpy(terminated.get(), data, size);
    }
    terminated[size] = '\0';
    check(terminated.get(), static_cast<std::int32_t>(size + 1));
    return 0;
}
