#include "xesdxmlformatter.h"

#include "xebase64.h"
#include "xedate.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <ostream>
#include <string>
#include <string_view>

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

// Length of the well-formed UTF-8 sequence at the start of `text` whose
// character XML 1.0 allows in text, or 0 when there is none there. Expat
// refuses everything else (other control characters, broken or overlong
// sequences, surrogates, U+FFFE and U+FFFF), and a character reference cannot
// carry them either.
size_t xml_char_length(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
    {
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    }
    size_t length = 0;
    char32_t code = 0;
    char32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        code = lead & 0x1F;
        lowest = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        code = lead & 0x0F;
        lowest = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        code = lead & 0x07;
        lowest = 0x10000;
    }
    if (length == 0 || text.size() < length)
    {
        return 0;
    }
    for (size_t i = 1; i < length; ++i)
    {
        if ((byte(i) & 0xC0) != 0x80)
        {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const bool allowed = code >= lowest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
                         code != 0xFFFE && code != 0xFFFF;
    return allowed ? length : 0;
}

// Whether the text can stand in an XML document as escaped character data.
bool xml_can_carry(std::string_view text)
{
    while (!text.empty())
    {
        const size_t length = xml_char_length(text);
        if (length == 0)
        {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

// A text element (string, key, URI). Text that XML cannot hold, such as a
// control character or bytes that are not UTF-8, goes out as base64 marked
// like a binary's, so that the document always parses and every byte comes
// back.
void write_text_element(std::ostream& ostr, const Layout& lay, const char* name, const std::string& text)
{
    if (xml_can_carry(text))
    {
        write_element(ostr, lay, name, XeSDXMLFormatter::escapeString(text));
        return;
    }
    ostr << lay.pre << '<' << name << " encoding=\"base64\">"
         << XeBase64::encode(reinterpret_cast<const uint8_t*>(text.data()), text.size()) << "</" << name
         << '>' << lay.post;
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
        case '\r':
            // A literal carriage return reads back as a line feed.
            out += "&#13;";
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
            write_text_element(ostr, lay, "key", it->first);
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
            write_text_element(ostr, lay, "string", data.stringRef());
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
        write_text_element(ostr, lay, "uri", data.toURI().asString());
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
