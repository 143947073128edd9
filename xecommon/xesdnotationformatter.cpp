#include "xesdnotationformatter.h"

#include "xedate.h"
#include "xesdoutputbuffer.h"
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

// The same digits as the stream gives them when its flags print plain
// numbers: two upper-case digits per byte.
void writeHexBinary(XeSDOutputBuffer& out, const XeSD::Binary& bytes)
{
    if (!out.plainNumbers())
    {
        out.flush();
        writeHexBinary(out.stream(), bytes);
        return;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (uint8_t byte : bytes)
    {
        const char pair[2] = {kDigits[byte >> 4], kDigits[byte & 0x0F]};
        out.write(pair, 2);
    }
}

// Writes runs of bytes that stand for themselves in one piece, and the escape
// of each other byte.
template <typename Out> void appendEscaped(Out& out, std::string_view text)
{
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    for (const char* p = run; p != end; ++p)
    {
        const Escape& e = kEscapes[static_cast<unsigned char>(*p)];
        if (e.length == 1)
        {
            continue;
        }
        out.write(run, p - run);
        out.write(e.text, e.length);
        run = p + 1;
    }
    out.write(run, end - run);
}

void writeEscapedQuote(std::ostream& ostr)
{
    ostr << "\\\"";
}

template <typename Out> void writeEscapedQuote(Out& out)
{
    out.write("\\\"", 2);
}

template <typename Out> void appendEscapedURI(Out& out, std::string_view text)
{
    // A URI stands between double quotes, which would otherwise end it early.
    size_t start = 0;
    for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', start))
    {
        appendEscaped(out, text.substr(start, quote - start));
        writeEscapedQuote(out);
        start = quote + 1;
    }
    appendEscaped(out, text.substr(start));
}

// The buffer's unformatted writes under the stream's signature.
struct BufferWriter
{
    XeSDOutputBuffer& out;
    void write(const char* bytes, std::ptrdiff_t length) { out.write(bytes, static_cast<size_t>(length)); }
};
} // namespace

void XeSDNotationFormatter::writeEscaped(std::ostream& ostr, std::string_view text)
{
    appendEscaped(ostr, text);
}

void XeSDNotationFormatter::writeEscapedURI(std::ostream& ostr, std::string_view text)
{
    appendEscapedURI(ostr, text);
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
    XeSDOutputBuffer out(ostr);
    return writeValue(out, data, options, level);
}

int32_t XeSDNotationFormatter::writeValue(XeSDOutputBuffer& out, const XeSD& data, int32_t options,
                                          uint32_t level) const
{
    const bool pretty = (options & FORMAT_PRETTY) != 0;
    const size_t pre = pretty ? size_t(level) * 4 : 0;
    const std::string_view post = pretty ? "\n" : "";
    int32_t count = 1;
    BufferWriter writer{out};

    switch (data.type())
    {
    case XeSD::TypeMap:
    {
        if (level)
        {
            out.text(post);
            out.spaces(pre);
        }
        out.text('{');
        bool needComma = false;
        for (auto it = data.mapBegin(); it != data.mapEnd(); ++it)
        {
            if (needComma)
            {
                out.text(',');
            }
            needComma = true;
            out.text(post);
            out.spaces(pre);
            out.text(pretty ? "    " : "");
            out.text('\'');
            appendEscaped(writer, it->first);
            out.text("':");
            count += writeValue(out, it->second, options, level + 2);
        }
        out.text(post);
        out.spaces(pre);
        out.text('}');
        break;
    }
    case XeSD::TypeArray:
    {
        out.text(post);
        out.spaces(pre);
        out.text('[');
        bool needComma = false;
        for (auto it = data.arrayBegin(); it != data.arrayEnd(); ++it)
        {
            if (needComma)
            {
                out.text(',');
            }
            needComma = true;
            count += writeValue(out, *it, options, level + 1);
        }
        out.text(']');
        break;
    }
    case XeSD::TypeUndefined:
        out.text('!');
        break;
    case XeSD::TypeBoolean:
        if (wantsBoolWords(out.stream()))
        {
            out.text(data.toBoolean() ? "true" : "false");
        }
        else
        {
            out.number(data.toBoolean() ? 1 : 0);
        }
        break;
    case XeSD::TypeInteger:
        out.text('i');
        out.number(data.toInteger());
        break;
    case XeSD::TypeReal:
        out.text('r');
        formatReal(data.toReal(), out);
        break;
    case XeSD::TypeUUID:
        out.text('u');
        out.uuid(data.toUUID());
        break;
    case XeSD::TypeString:
        out.text('\'');
        appendEscaped(writer, data.stringRef());
        out.text('\'');
        break;
    case XeSD::TypeDate:
        // Rare enough to take the stream's own path.
        out.text("d\"");
        out.flush();
        out.stream() << data.toDate();
        out.text('"');
        break;
    case XeSD::TypeURI:
        out.text("l\"");
        appendEscapedURI(writer, data.toString());
        out.text('"');
        break;
    case XeSD::TypeBinary:
    {
        const XeSD::Binary& bytes = data.toBinary();
        if (options & FORMAT_HEX_BINARY)
        {
            out.text("b16\"");
            writeHexBinary(out, bytes);
        }
        else
        {
            out.text("b(");
            out.number(bytes.size());
            out.text(")\"");
            out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        out.text('"');
        break;
    }
    }
    return count;
}
