// JSON from web services converted to a structured value and back: the
// conversion of a converted value's JSON must give the same value again.

#include "xefuzzsupport.h"
#include "xesdjson.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <boost/system/system_error.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace
{
bool hasNonFinite(const XeSD& value)
{
    if (value.isReal())
    {
        return !std::isfinite(value.toReal());
    }
    for (auto it = value.arrayBegin(); value.isArray() && it != value.arrayEnd(); ++it)
    {
        if (hasNonFinite(*it))
        {
            return true;
        }
    }
    for (auto it = value.mapBegin(); value.isMap() && it != value.mapEnd(); ++it)
    {
        if (hasNonFinite(it->second))
        {
            return true;
        }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    boost::system::error_code ec;
    const boost::json::value json = boost::json::parse(xefuzz::asText(data, size), ec);
    if (ec)
    {
        return 0;
    }
    XeSD value;
    try
    {
        value = XesdFromJson(json);
    }
    catch (const boost::system::system_error&)
    {
        // An unsigned number beyond the signed 64-bit range: the conversion
        // hands boost.json's exception to its caller, which rejects the reply.
        return 0;
    }
    const std::string text = boost::json::serialize(XesdToJson(value));
    const boost::json::value reread = boost::json::parse(text, ec);
    if (hasNonFinite(value))
    {
        // A number too large for a double reads as an infinity (and such
        // numbers can make a NaN); JSON holds neither, and boost.json writes
        // them as text it does not read back.
        return 0;
    }
    xefuzz::require(!ec, "JSON written from a converted value does not parse", text);
    // boost.json 1.81 reads some long numbers a unit in the last place off
    // (it has no exact mode yet), so reals are compared to a few such units.
    xefuzz::requireEqual(value, XesdFromJson(reread), "JSON, value, JSON, value changed the value", 1e-15);
    return 0;
}
