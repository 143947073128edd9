#include "xesdutil.h"

#include "xedate.h"
#include "xeerror.h"
#include "xesdnotationformatter.h"
#include "xesdserialize.h"
#include "xesdxmlformatter.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace
{
// The type names that messages print.
const std::string& type_name(int type)
{
    static const std::map<int, std::string>* names = []
    {
        auto* table = new std::map<int, std::string>();
        for (int t = 0; t < XeSD::TypeCount; ++t)
        {
            (*table)[t] = XeSD::typeString(t);
        }
        return table;
    }();
    static thread_local std::string unknown;
    auto it = names->find(type);
    if (it != names->end())
    {
        return it->second;
    }
    unknown = "<unknown XeSD type " + std::to_string(type) + ">";
    return unknown;
}

bool reals_equal(XeSD::Real lhs, XeSD::Real rhs, int bits)
{
    if (bits < 0)
    {
        return lhs == rhs;
    }
    const double delta = std::fabs(lhs - rhs);
    if (std::trunc(delta) != 0.0 || std::isnan(delta))
    {
        return false;
    }
    // Scaling by a power of two is exact, so ldexp gives what an integer
    // multiplier would for small `bits` without overflowing for large ones.
    return std::trunc(std::ldexp(delta, bits)) <= 1.0;
}

bool maps_equal(const XeSD& lhs, const XeSD& rhs, int bits)
{
    std::set<std::string, std::less<>> unmatched;
    for (auto it = rhs.mapBegin(); it != rhs.mapEnd(); ++it)
    {
        unmatched.insert(it->first);
    }
    for (auto it = lhs.mapBegin(); it != lhs.mapEnd(); ++it)
    {
        auto found = unmatched.find(it->first);
        if (found == unmatched.end())
        {
            return false;
        }
        unmatched.erase(found);
        if (!xesd_equals(it->second, rhs.at(it->first), bits))
        {
            return false;
        }
    }
    return unmatched.empty();
}

bool arrays_equal(const XeSD& lhs, const XeSD& rhs, int bits)
{
    auto l = lhs.arrayBegin();
    auto r = rhs.arrayBegin();
    for (; l != lhs.arrayEnd() && r != rhs.arrayEnd(); ++l, ++r)
    {
        if (!xesd_equals(*l, *r, bits))
        {
            return false;
        }
    }
    return l == lhs.arrayEnd() && r == rhs.arrayEnd();
}

std::string colon(const std::string& prefix)
{
    return prefix.empty() ? std::string() : prefix + ": ";
}

const char kRequired[] = " required instead of ";

// The kinds a scalar prototype also accepts, in the order messages list them.
const std::vector<XeSD::Type>& also_accepted(XeSD::Type prototype)
{
    static const std::map<XeSD::Type, std::vector<XeSD::Type>> table = {
        {XeSD::TypeString,
         {XeSD::TypeBoolean, XeSD::TypeInteger, XeSD::TypeReal, XeSD::TypeUUID, XeSD::TypeDate,
          XeSD::TypeURI}},
        {XeSD::TypeBoolean, {XeSD::TypeInteger, XeSD::TypeReal, XeSD::TypeString}},
        {XeSD::TypeInteger, {XeSD::TypeBoolean, XeSD::TypeReal, XeSD::TypeString}},
        {XeSD::TypeReal, {XeSD::TypeBoolean, XeSD::TypeInteger, XeSD::TypeString}},
        {XeSD::TypeUUID, {XeSD::TypeString}},
        {XeSD::TypeDate, {XeSD::TypeString}},
        {XeSD::TypeURI, {XeSD::TypeString}},
    };
    static const std::vector<XeSD::Type> none;
    auto it = table.find(prototype);
    return it != table.end() ? it->second : none;
}

std::string match_array(const XeSD& prototype, const XeSD& data, const std::string& prefix)
{
    if (!data.isArray())
    {
        return colon(prefix) + "Array" + kRequired + type_name(data.type());
    }
    if (data.size() < prototype.size())
    {
        return colon(prefix) + "Array size " + std::to_string(prototype.size()) + kRequired + "Array size " +
               std::to_string(data.size());
    }
    for (std::size_t i = 0; i < prototype.size(); ++i)
    {
        std::string result = xesd_matches(prototype.at(i), data.at(i), "[" + std::to_string(i) + "]");
        if (!result.empty())
        {
            return result;
        }
    }
    return std::string();
}

std::string match_map(const XeSD& prototype, const XeSD& data, const std::string& prefix)
{
    if (!data.isMap())
    {
        return colon(prefix) + "Map" + kRequired + type_name(data.type());
    }
    std::string missing;
    for (auto it = prototype.mapBegin(); it != prototype.mapEnd(); ++it)
    {
        if (!data.hasKey(it->first))
        {
            missing += missing.empty() ? it->first : ", " + it->first;
        }
    }
    if (!missing.empty())
    {
        return colon(prefix) + "Map missing keys: " + missing;
    }
    for (auto it = prototype.mapBegin(); it != prototype.mapEnd(); ++it)
    {
        std::string result = xesd_matches(it->second, data.at(it->first), "['" + it->first + "']");
        if (!result.empty())
        {
            return result;
        }
    }
    return std::string();
}

std::string match_scalar(const XeSD& prototype, const XeSD& data, const std::string& prefix)
{
    if (data.type() == prototype.type())
    {
        return std::string();
    }
    std::string message = colon(prefix) + type_name(prototype.type());
    const auto& accepted = also_accepted(prototype.type());
    if (!accepted.empty())
    {
        message += " (";
        bool first = true;
        for (XeSD::Type type : accepted)
        {
            if (type == data.type())
            {
                return std::string();
            }
            message += first ? "or " : ", ";
            message += type_name(type);
            first = false;
        }
        message += ")";
    }
    return message + kRequired + type_name(data.type());
}

// Whether a map entry survives the filter.
bool passes_filter(const std::string& key, const XeSD& filter)
{
    if (!filter.isMap())
    {
        return true;
    }
    if (filter.hasKey(key))
    {
        return filter.at(key).toBoolean();
    }
    if (filter.hasKey("*"))
    {
        return filter.at("*").toBoolean();
    }
    return false;
}

// Copies one level of a container; `deep` clones what lies below as well.
XeSD filtered_copy(const XeSD& value, const XeSD& filter, bool deep)
{
    switch (value.type())
    {
    case XeSD::TypeMap:
    {
        XeSD result = XeSD::newMap();
        for (auto it = value.mapBegin(); it != value.mapEnd(); ++it)
        {
            if (passes_filter(it->first, filter))
            {
                result[it->first] = deep ? filtered_copy(it->second, filter, true) : it->second;
            }
        }
        return result;
    }
    case XeSD::TypeArray:
    {
        XeSD result = XeSD::newArray();
        for (auto it = value.arrayBegin(); it != value.arrayEnd(); ++it)
        {
            result.pushBack(deep ? filtered_copy(*it, filter, true) : *it);
        }
        return result;
    }
    case XeSD::TypeBinary:
        // Building a new Binary from the bytes gives the copy its own object.
        return deep ? XeSD(XeSD::Binary(value.toBinary())) : value;
    default:
        return value;
    }
}

std::uint32_t read_be32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void write_be32(XeSD::Binary& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Copies the text into the buffer, cut so that its last byte stays NUL.
char* fill_buffer(std::vector<char>& buffer, std::size_t size, const std::string& text)
{
    buffer.resize(size);
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer.data(), text.data(), length);
    buffer[length] = '\0';
    return buffer.data();
}

std::string xml_text(const XeSD& value, int32_t options)
{
    XeSDXMLFormatter formatter;
    std::ostringstream out;
    formatter.format(value, out, options);
    return out.str();
}

constexpr std::size_t kPrettyBufferSize = 102400;
constexpr std::size_t kCompactBufferSize = 10240;
} // namespace

bool xesd_equals(const XeSD& lhs, const XeSD& rhs, int bits)
{
    if (lhs.type() != rhs.type())
    {
        return false;
    }
    switch (lhs.type())
    {
    case XeSD::TypeUndefined:
        return true;
    case XeSD::TypeBoolean:
        return lhs.toBoolean() == rhs.toBoolean();
    case XeSD::TypeInteger:
        return lhs.toInteger() == rhs.toInteger();
    case XeSD::TypeReal:
        return reals_equal(lhs.toReal(), rhs.toReal(), bits);
    case XeSD::TypeString:
        return lhs.stringRef() == rhs.stringRef();
    case XeSD::TypeUUID:
        return lhs.toUUID() == rhs.toUUID();
    case XeSD::TypeDate:
    {
        const XeDate l = lhs.toDate();
        const XeDate r = rhs.toDate();
        return !(l < r) && !(r < l);
    }
    case XeSD::TypeURI:
        return lhs.toURI().asString() == rhs.toURI().asString();
    case XeSD::TypeBinary:
        return lhs.toBinary() == rhs.toBinary();
    case XeSD::TypeMap:
        return maps_equal(lhs, rhs, bits);
    case XeSD::TypeArray:
        return arrays_equal(lhs, rhs, bits);
    }
    XE_ERRS("xesd_equals") << "xesd_equals(" << lhs << ", " << rhs << ", " << bits << "): unknown type "
                           << static_cast<int>(lhs.type());
}

std::string xesd_matches(const XeSD& prototype, const XeSD& data, const std::string& prefix)
{
    switch (prototype.type())
    {
    case XeSD::TypeUndefined:
        return std::string();
    case XeSD::TypeArray:
        return match_array(prototype, data, prefix);
    case XeSD::TypeMap:
        return match_map(prototype, data, prefix);
    default:
        return match_scalar(prototype, data, prefix);
    }
}

XeSD xesd_clone(XeSD value, XeSD filter)
{
    return filtered_copy(value, filter, true);
}

XeSD xesd_shallow(XeSD value, XeSD filter)
{
    return filtered_copy(value, filter, false);
}

std::uint32_t xesd_u32_from_binary(const XeSD& value)
{
    const XeSD::Binary& bytes = value.toBinary();
    return bytes.size() >= 4 ? read_be32(bytes.data()) : 0;
}

std::uint64_t xesd_u64_from_binary(const XeSD& value)
{
    const XeSD::Binary& bytes = value.toBinary();
    if (bytes.size() < 8)
    {
        return 0;
    }
    return (std::uint64_t{read_be32(bytes.data())} << 32) | read_be32(bytes.data() + 4);
}

std::uint32_t xesd_ipaddr_from_binary(const XeSD& value)
{
    const XeSD::Binary& bytes = value.toBinary();
    std::uint32_t address = 0;
    if (bytes.size() >= 4)
    {
        std::memcpy(&address, bytes.data(), sizeof(address));
    }
    return address;
}

XeSD xesd_binary_from_u32(std::uint32_t value)
{
    XeSD::Binary bytes;
    write_be32(bytes, value);
    return XeSD(std::move(bytes));
}

XeSD xesd_binary_from_u64(std::uint64_t value)
{
    XeSD::Binary bytes;
    write_be32(bytes, static_cast<std::uint32_t>(value >> 32));
    write_be32(bytes, static_cast<std::uint32_t>(value));
    return XeSD(std::move(bytes));
}

XeSD xesd_binary_from_ipaddr(std::uint32_t address)
{
    XeSD::Binary bytes(sizeof(address));
    std::memcpy(bytes.data(), &address, sizeof(address));
    return XeSD(std::move(bytes));
}

// The buffers are per thread so that dumps written on worker threads cannot
// overwrite one another's text while it is being read.
char* xesd_pretty_print_xml(const XeSD& value)
{
    thread_local std::vector<char> buffer;
    return fill_buffer(buffer, kPrettyBufferSize, xml_text(value, XeSDFormatter::FORMAT_PRETTY));
}

char* xesd_print_xml(const XeSD& value)
{
    thread_local std::vector<char> buffer;
    return fill_buffer(buffer, kCompactBufferSize, xml_text(value, XeSDFormatter::FORMAT_HEX_BINARY));
}

std::string xesd_to_notation_string(const XeSD& value)
{
    XeSDNotationFormatter formatter;
    std::ostringstream out;
    formatter.format(value, out, XeSDFormatter::FORMAT_HEX_BINARY);
    return out.str();
}

namespace xesd
{
XeSD& drill_ref(XeSD& root, const XeSD& path)
{
    XeSD steps = path.isArray() ? path : XeSD::newArray();
    if (!path.isArray() && path.isDefined())
    {
        steps.pushBack(path);
    }

    XeSD* current = &root;
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        const XeSD& step = steps.at(i);
        switch (step.type())
        {
        case XeSD::TypeString:
            current = &(*current)[std::string_view(step.stringRef())];
            break;
        case XeSD::TypeInteger:
            // A negative index wraps far past the array bound, which the
            // subscript takes as element 0.
            current = &(*current)[static_cast<std::size_t>(static_cast<std::int64_t>(step.toInteger()))];
            break;
        default:
            XE_ERRS("xesdutil") << "drill(" << root << ", " << path << "): path[" << i << "] bad type "
                                << type_name(step.type());
        }
    }
    return *current;
}

XeSD drill(XeSD& root, const XeSD& path)
{
    return drill_ref(root, path);
}
} // namespace xesd
