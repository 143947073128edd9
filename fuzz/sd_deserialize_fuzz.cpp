// The auto-detecting reader of serialized structured values: a header line
// (or its absence) picks the form. Parsed with and without a byte limit; a
// value it reads is serialized in each form and must read back equal.

#include "xefuzzsupport.h"
#include "xesdserialize.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

namespace
{
bool deserialize(const std::string& bytes, int64_t limit, XeSD& value)
{
    std::istringstream in(bytes);
    return XeSDSerialize::deserialize(value, in, limit);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    const std::string bytes(xefuzz::asText(data, size));

    XeSD value;
    const bool parsed = deserialize(bytes, XeSDSerialize::UNLIMITED, value);
    // With a limit the reader also takes the byte after a full-length header
    // line, new line or not, so limited and unlimited reads may start at
    // different bytes and legitimately differ.
    XeSD exact;
    deserialize(bytes, static_cast<int64_t>(size), exact);
    XeSD cut;
    deserialize(bytes, static_cast<int64_t>(size / 2), cut);
    if (!parsed)
    {
        return 0;
    }

    const std::pair<XeSDSerialize::EXeSD_Serialize, xefuzz::SDForm> forms[] = {
        {XeSDSerialize::SERIALIZE_BINARY, xefuzz::SDForm::Binary},
        {XeSDSerialize::SERIALIZE_XML, xefuzz::SDForm::XML},
        {XeSDSerialize::SERIALIZE_NOTATION, xefuzz::SDForm::Notation},
    };
    for (const auto& [serialForm, form] : forms)
    {
        std::ostringstream out;
        out.precision(std::numeric_limits<double>::max_digits10);
        XeSDSerialize::serialize(value, out, serialForm, static_cast<int32_t>(size % 4));
        XeSD again;
        const bool reread = deserialize(out.str(), XeSDSerialize::UNLIMITED, again);
        if (!xefuzz::hasKnownRoundTripGap(value, form))
        {
            xefuzz::require(reread, "a serialized value does not read back", out.str());
            xefuzz::requireEqual(value, again, "serialize, deserialize changed the value");
        }
    }
    return 0;
}
