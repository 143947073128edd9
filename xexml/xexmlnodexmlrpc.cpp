// XML-RPC <value> trees, as the login service answers, converted to XeSD.

#include "xexmlnode.h"

#include "xebase64.h"
#include "xedate.h"
#include "xeerror.h"
#include "xesd.h"
#include "xestringutil.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
bool is_named(const XeXMLNode& node, const char* name)
{
    return std::strcmp(node.getNameText(), name) == 0;
}

// The base-10 conversion of the C library; false when the text holds no
// number or one outside the signed 32-bit range.
bool convert_int(const std::string& text, XeSD::Integer& value)
{
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || number < INT_MIN || number > INT_MAX)
    {
        return false;
    }
    value = static_cast<XeSD::Integer>(number);
    return true;
}

bool convert_real(const std::string& text, XeSD::Real& value)
{
    errno = 0;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // Underflow gives a usable value near zero; overflow does not.
    if (end == text.c_str() || (errno == ERANGE && std::isinf(number)))
    {
        return false;
    }
    value = number;
    return true;
}

// A login answer never carries a value this large; it is refused rather
// than decoded.
constexpr size_t kMaxBase64Chars = static_cast<size_t>(INT_MAX / 2);

// The single-child kinds of a <value>; false when the text does not convert.
bool convert_scalar(XeXMLNode& child, XeSD& value)
{
    if (is_named(child, "string"))
    {
        value = xml_unescape(child.getTrimmedText());
        return true;
    }
    if (is_named(child, "int") || is_named(child, "i4") || is_named(child, "boolean"))
    {
        XeSD::Integer number = 0;
        if (!convert_int(child.getContentText(), number))
        {
            XE_WARNS() << "Invalid number in XML-RPC <" << child.getNameText() << "> element";
            return false;
        }
        if (is_named(child, "boolean"))
        {
            value = number != 0;
        }
        else
        {
            value = number;
        }
        return true;
    }
    if (is_named(child, "double"))
    {
        XeSD::Real number = 0.0;
        if (!convert_real(child.getContentText(), number))
        {
            XE_WARNS() << "Invalid number in XML-RPC <double> element";
            return false;
        }
        value = number;
        return true;
    }
    if (is_named(child, "dateTime.iso8601"))
    {
        value = XeDate(child.getContentText());
        return true;
    }
    if (is_named(child, "base64"))
    {
        const std::string text = child.getContentText();
        if (text.size() > kMaxBase64Chars)
        {
            XE_WARNS() << "XML-RPC <base64> element too large";
            return false;
        }
        // Encoders commonly break long base64 over lines; the line breaks
        // are not data and must not end it.
        value = XeBase64::decodeBinaryIgnoringSpace(text);
        return true;
    }
    XE_WARNS() << "Unknown inner XML element (known value type expected)";
    value = xml_unescape(child.getContentText());
    return true;
}
} // namespace

bool XeXMLNode::fromXMLRPCValue(XeSD& value)
{
    value.clear();
    if (!is_named(*this, "value"))
    {
        XE_WARNS() << "Invalid XML element (<value> expected), got: <" << getNameText() << ">";
        return false;
    }
    XeXMLNodePtr child = getFirstChild();
    if (!child)
    {
        XE_WARNS() << "No inner XML element (value type expected)";
        value = xml_unescape(getContentText());
        return true;
    }
    if (child->getNextSibling())
    {
        XE_WARNS() << "Multiple inner XML elements (single expected)";
        return false;
    }

    bool converted = true;
    if (is_named(*child, "array"))
    {
        converted = child->parseXmlRpcArrayValue(value);
    }
    else if (is_named(*child, "struct"))
    {
        converted = child->parseXmlRpcStructValue(value);
    }
    else
    {
        converted = convert_scalar(*child, value);
    }
    if (!converted)
    {
        value.clear();
        return false;
    }
    return true;
}

bool XeXMLNode::parseXmlRpcArrayValue(XeSD& value)
{
    XeXMLNodePtr data = getFirstChild();
    if (!data)
    {
        XE_WARNS() << "No inner XML element.";
        return false;
    }
    if (!is_named(*data, "data"))
    {
        XE_WARNS() << "No inner XML element (<data> expected, got: " << data->getNameText() << ")";
        return false;
    }
    if (data->getNextSibling())
    {
        XE_WARNS() << "Multiple inner XML elements (single <data> expected)";
        return false;
    }
    for (XeXMLNodePtr item = data->getFirstChild(); item; item = item->getNextSibling())
    {
        XeSD element;
        if (!item->fromXMLRPCValue(element))
        {
            return false;
        }
        value.pushBack(element);
    }
    return true;
}

bool XeXMLNode::parseXmlRpcStructValue(XeSD& value)
{
    for (XeXMLNodePtr member = getFirstChild(); member; member = member->getNextSibling())
    {
        if (!is_named(*member, "member"))
        {
            XE_WARNS() << "Invalid inner XML element (<member> expected, got: <"
                       << member->getNameText() << ">";
            return false;
        }
        std::string name;
        XeSD member_value;
        for (XeXMLNodePtr part = member->getFirstChild(); part; part = part->getNextSibling())
        {
            if (is_named(*part, "name"))
            {
                name = xml_unescape(part->getContentText());
            }
            else if (!part->fromXMLRPCValue(member_value))
            {
                return false;
            }
        }
        if (name.empty())
        {
            XE_WARNS() << "Empty struct member name";
            return false;
        }
        // insert keeps the member that came first.
        value.insert(name, member_value);
    }
    return true;
}
