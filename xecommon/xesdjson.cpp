#include "xesdjson.h"

#include "xeerror.h"

#include <boost/json/value.hpp>

#include <cstdint>

XeSD XesdFromJson(const boost::json::value& val)
{
    switch (val.kind())
    {
    case boost::json::kind::null:
        return XeSD();
    case boost::json::kind::bool_:
        return XeSD(val.get_bool());
    case boost::json::kind::int64:
        // Only the low 32 bits survive, as a two's-complement value.
        return XeSD(static_cast<XeSD::Integer>(static_cast<std::uint32_t>(val.get_int64())));
    case boost::json::kind::uint64:
    {
        // to_number throws when the number does not fit a signed 64-bit value.
        const std::int64_t number = val.to_number<std::int64_t>();
        return XeSD(static_cast<XeSD::Integer>(static_cast<std::uint32_t>(number)));
    }
    case boost::json::kind::double_:
        return XeSD(val.get_double());
    case boost::json::kind::string:
    {
        const boost::json::string& text = val.get_string();
        return XeSD(XeSD::String(text.data(), text.size()));
    }
    case boost::json::kind::array:
    {
        const boost::json::array& elements = val.get_array();
        XeSD result = XeSD::newArray();
        if (!elements.empty())
        {
            // Size the array once instead of growing it element by element.
            result[elements.size() - 1] = XeSD();
        }
        for (std::size_t i = 0; i < elements.size(); ++i)
        {
            result[i] = XesdFromJson(elements[i]);
        }
        return result;
    }
    case boost::json::kind::object:
    {
        XeSD result = XeSD::newMap();
        for (const auto& member : val.get_object())
        {
            // Assigning through the subscript lets a repeated key keep the
            // later value.
            result[std::string_view(member.key().data(), member.key().size())] =
                XesdFromJson(member.value());
        }
        return result;
    }
    }
    return XeSD();
}

boost::json::value XesdToJson(const XeSD& val)
{
    switch (val.type())
    {
    case XeSD::TypeUndefined:
        return boost::json::value(nullptr);
    case XeSD::TypeBoolean:
        return boost::json::value(val.toBoolean());
    case XeSD::TypeInteger:
        return boost::json::value(static_cast<std::int64_t>(val.toInteger()));
    case XeSD::TypeReal:
        return boost::json::value(val.toReal());
    case XeSD::TypeString:
    case XeSD::TypeUUID:
    case XeSD::TypeDate:
    case XeSD::TypeURI:
        return boost::json::value(val.toString());
    case XeSD::TypeMap:
    {
        boost::json::object result;
        result.reserve(val.size());
        for (auto it = val.mapBegin(); it != val.mapEnd(); ++it)
        {
            result.emplace(it->first, XesdToJson(it->second));
        }
        return result;
    }
    case XeSD::TypeArray:
    {
        boost::json::array result;
        result.reserve(val.size());
        for (auto it = val.arrayBegin(); it != val.arrayEnd(); ++it)
        {
            result.push_back(XesdToJson(*it));
        }
        return result;
    }
    default:
        break;
    }
    XE_ERRS() << "Unsupported conversion to JSON from XeSD type (" << static_cast<int>(val.type())
              << ").";
    return boost::json::value(nullptr);
}
