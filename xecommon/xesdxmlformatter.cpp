#include "xesdxmlformatter.h"

#include "xebase64.h"
#include "xedate.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <ostream>
#include <string>

namespace
{
// Indentation and line end of one element at a nesting level.
struct Layout
{
    std::string pre;
    const char* post;
};

Layout layout_for(int32_t options, uint32_t level)
{
    if (options & XeSDFormatter::FORMAT_PRETTY)
    {
        return {std::string(size_t(level) * 4, ' '), "\n"};
    }
    return {std::string(), ""};
}

void write_element(std::ostream& ostr, const Layout& lay, const char* name, const std::string& text)
{
    ostr << lay.pre << '<' << name << '>' << text << "</" << name << '>' << lay.post;
}

void write_empty(std::ostream& ostr, const Layout& lay, const char* name)
{
    ostr << lay.pre << '<' << name << " />" << lay.post;
}
} // namespace

std::string XeSDXMLFormatter::escapeString(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    for (const char c : in)
    {
        switch (c)
        {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

int32_t XeSDXMLFormatter::format(const XeSD& data, std::ostream& ostr, int32_t options) const
{
    // Enough digits that a Real reads back exactly.
    const std::streamsize oldPrecision = ostr.precision(25);
    ostr << "<xesd>" << ((options & FORMAT_PRETTY) ? "\n" : "");
    const int32_t count = format_impl(data, ostr, options, 1);
    ostr << "</xesd>\n";
    ostr.precision(oldPrecision);
    return count;
}

int32_t XeSDXMLFormatter::format_impl(const XeSD& data, std::ostream& ostr, int32_t options,
                                      uint32_t level) const
{
    const Layout lay = layout_for(options, level);
    switch (data.type())
    {
    case XeSD::TypeMap:
    {
        if (data.size() == 0)
        {
            write_empty(ostr, lay, "map");
            return 1;
        }
        int32_t count = 1;
        ostr << lay.pre << "<map>" << lay.post;
        for (auto it = data.mapBegin(); it != data.mapEnd(); ++it)
        {
            write_element(ostr, lay, "key", escapeString(it->first));
            count += format_impl(it->second, ostr, options, level + 1);
        }
        ostr << lay.pre << "</map>" << lay.post;
        return count;
    }
    case XeSD::TypeArray:
    {
        if (data.size() == 0)
        {
            write_empty(ostr, lay, "array");
            return 1;
        }
        int32_t count = 1;
        ostr << lay.pre << "<array>" << lay.post;
        for (auto it = data.arrayBegin(); it != data.arrayEnd(); ++it)
        {
            count += format_impl(*it, ostr, options, level + 1);
        }
        ostr << lay.pre << "</array>" << lay.post;
        return count;
    }
    case XeSD::TypeUndefined:
        write_empty(ostr, lay, "undef");
        break;
    case XeSD::TypeBoolean:
    {
        const bool value = data.toBoolean();
        const bool words = wantsBoolWords(ostr);
        write_element(ostr, lay, "boolean", value ? (words ? "true" : "1") : (words ? "false" : "0"));
        break;
    }
    case XeSD::TypeInteger:
        ostr << lay.pre << "<integer>" << data.toInteger() << "</integer>" << lay.post;
        break;
    case XeSD::TypeReal:
        ostr << lay.pre << "<real>";
        formatReal(data.toReal(), ostr);
        ostr << "</real>" << lay.post;
        break;
    case XeSD::TypeString:
        if (data.stringRef().empty())
        {
            write_empty(ostr, lay, "string");
        }
        else
        {
            write_element(ostr, lay, "string", escapeString(data.stringRef()));
        }
        break;
    case XeSD::TypeUUID:
    {
        const XeUUID id = data.toUUID();
        if (id.isZero())
        {
            write_empty(ostr, lay, "uuid");
        }
        else
        {
            write_element(ostr, lay, "uuid", id.asString());
        }
        break;
    }
    case XeSD::TypeDate:
        write_element(ostr, lay, "date", data.toDate().asString());
        break;
    case XeSD::TypeURI:
        write_element(ostr, lay, "uri", escapeString(data.toURI().asString()));
        break;
    case XeSD::TypeBinary:
    {
        const XeSD::Binary& bytes = data.toBinary();
        if (bytes.empty())
        {
            write_empty(ostr, lay, "binary");
        }
        else
        {
            ostr << lay.pre << "<binary encoding=\"base64\">" << XeBase64::encode(bytes.data(), bytes.size())
                 << "</binary>" << lay.post;
        }
        break;
    }
    }
    return 1;
}
