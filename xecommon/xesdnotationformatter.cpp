#include "xesdnotationformatter.h"

#include "xedate.h"
#include "xeuuid.h"

#include <array>
#include <iomanip>
#include <ios>
#include <ostream>
#include <sstream>

namespace
{
// The escaped text of one byte: at most four characters.
struct Escape
{
    char text[4];
    unsigned char length;
};

constexpr Escape makeEscape(unsigned char byte)
{
    constexpr char hex[] = "0123456789abcdef";
    switch (byte)
    {
    case 0x07: return {{'\\', 'a'}, 2};
    case 0x08: return {{'\\', 'b'}, 2};
    case 0x09: return {{'\\', 't'}, 2};
    case 0x0A: return {{'\\', 'n'}, 2};
    case 0x0B: return {{'\\', 'v'}, 2};
    case 0x0C: return {{'\\', 'f'}, 2};
    case 0x0D: return {{'\\', 'r'}, 2};
    case '\'': return {{'\\', '\''}, 2};
    case '\\': return {{'\\', '\\'}, 2};
    default: break;
    }
    if (byte < 0x20 || byte >= 0x7F)
    {
        return {{'\\', 'x', hex[byte >> 4], hex[byte & 0x0F]}, 4};
    }
    return {{static_cast<char>(byte)}, 1};
}

constexpr std::array<Escape, 256> makeEscapeTable()
{
    std::array<Escape, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
    {
        table[i] = makeEscape(static_cast<unsigned char>(i));
    }
    return table;
}

constexpr std::array<Escape, 256> kEscapes = makeEscapeTable();

void writeHexBinary(std::ostream& ostr, const XeSD::Binary& bytes)
{
    const std::ios::fmtflags flags = ostr.flags();
    const char fill = ostr.fill();
    const std::streamsize width = ostr.width();
    ostr << std::hex << std::uppercase << std::setfill('0');
    for (uint8_t byte : bytes)
    {
        ostr.width(2);
        ostr << static_cast<unsigned>(byte);
    }
    ostr.flags(flags);
    ostr.fill(fill);
    ostr.width(width);
}
} // namespace

void XeSDNotationFormatter::writeEscaped(std::ostream& ostr, std::string_view text)
{
    // Runs of bytes that stand for themselves go out in one write.
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    for (const char* p = run; p != end; ++p)
    {
        const Escape& e = kEscapes[static_cast<unsigned char>(*p)];
        if (e.length == 1)
        {
            continue;
        }
        ostr.write(run, p - run);
        ostr.write(e.text, e.length);
        run = p + 1;
    }
    ostr.write(run, end - run);
}

void XeSDNotationFormatter::writeEscapedURI(std::ostream& ostr, std::string_view text)
{
    // A URI stands between double quotes, which would otherwise end it early.
    size_t start = 0;
    for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', start))
    {
        writeEscaped(ostr, text.substr(start, quote - start));
        ostr << "\\\"";
        start = quote + 1;
    }
    writeEscaped(ostr, text.substr(start));
}

std::string XeSDNotationFormatter::escapeString(std::string_view text)
{
    std::ostringstream out;
    writeEscaped(out, text);
    return out.str();
}

int32_t XeSDNotationFormatter::format_impl(const XeSD& data, std::ostream& ostr, int32_t options,
                                           uint32_t level) const
{
    const bool pretty = (options & FORMAT_PRETTY) != 0;
    const std::string pre = pretty ? std::string(size_t(level) * 4, ' ') : std::string();
    const char* post = pretty ? "\n" : "";
    int32_t count = 1;

    switch (data.type())
    {
    case XeSD::TypeMap:
    {
        if (level)
        {
            ostr << post << pre;
        }
        ostr << '{';
        bool needComma = false;
        for (auto it = data.mapBegin(); it != data.mapEnd(); ++it)
        {
            if (needComma)
            {
                ostr << ',';
            }
            needComma = true;
            ostr << post << pre << (pretty ? "    " : "") << '\'';
            writeEscaped(ostr, it->first);
            ostr << "':";
            count += format_impl(it->second, ostr, options, level + 2);
        }
        ostr << post << pre << '}';
        break;
    }
    case XeSD::TypeArray:
    {
        ostr << post << pre << '[';
        bool needComma = false;
        for (auto it = data.arrayBegin(); it != data.arrayEnd(); ++it)
        {
            if (needComma)
            {
                ostr << ',';
            }
            needComma = true;
            count += format_impl(*it, ostr, options, level + 1);
        }
        ostr << ']';
        break;
    }
    case XeSD::TypeUndefined:
        ostr << '!';
        break;
    case XeSD::TypeBoolean:
        if (wantsBoolWords(ostr))
        {
            ostr << (data.toBoolean() ? "true" : "false");
        }
        else
        {
            ostr << data.toBoolean();
        }
        break;
    case XeSD::TypeInteger:
        ostr << 'i' << data.toInteger();
        break;
    case XeSD::TypeReal:
        ostr << 'r';
        formatReal(data.toReal(), ostr);
        break;
    case XeSD::TypeUUID:
        ostr << 'u' << data.toUUID();
        break;
    case XeSD::TypeString:
        ostr << '\'';
        writeEscaped(ostr, data.stringRef());
        ostr << '\'';
        break;
    case XeSD::TypeDate:
        ostr << "d\"" << data.toDate() << '"';
        break;
    case XeSD::TypeURI:
        ostr << "l\"";
        writeEscapedURI(ostr, data.toString());
        ostr << '"';
        break;
    case XeSD::TypeBinary:
    {
        const XeSD::Binary& bytes = data.toBinary();
        if (options & FORMAT_HEX_BINARY)
        {
            ostr << "b16\"";
            writeHexBinary(ostr, bytes);
        }
        else
        {
            ostr << "b(" << bytes.size() << ")\"";
            ostr.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        ostr << '"';
        break;
    }
    }
    return count;
}
