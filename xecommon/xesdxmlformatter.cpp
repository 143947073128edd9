#include "xesdxmlformatter.h"

#include "xebase64.h"
#include "xedate.h"
#include "xeuri.h"
#include "xesdoutputbuffer.h"
#include "xeuuid.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace
{
// Indentation and line end of one element at a nesting level.
struct Layout
{
    size_t indent;
    std::string_view post;
};

Layout layout_for(int32_t options, uint32_t level)
{
    if (options & XeSDFormatter::FORMAT_PRETTY)
    {
        return {size_t(level) * 4, "\n"};
    }
    return {0, ""};
}

// An element name with its start and end tags spelled out, so that each tag
// goes out as one fixed-size piece.
struct Tag
{
    std::string_view name;
    std::string_view open;
    std::string_view close;
};

constexpr Tag kKeyTag{"key", "<key>", "</key>"};
constexpr Tag kBooleanTag{"boolean", "<boolean>", "</boolean>"};
constexpr Tag kIntegerTag{"integer", "<integer>", "</integer>"};
constexpr Tag kRealTag{"real", "<real>", "</real>"};
constexpr Tag kStringTag{"string", "<string>", "</string>"};
constexpr Tag kUUIDTag{"uuid", "<uuid>", "</uuid>"};
constexpr Tag kDateTag{"date", "<date>", "</date>"};
constexpr Tag kURITag{"uri", "<uri>", "</uri>"};

// The indentation goes first as text and takes any pending field width, so
// the tag itself is plain bytes.
[[gnu::always_inline]] inline void open_tag(XeSDOutputBuffer& out, const Layout& lay, const Tag& tag)
{
    out.spaces(lay.indent);
    out.write(tag.open);
}

[[gnu::always_inline]] inline void close_tag(XeSDOutputBuffer& out, const Layout& lay, const Tag& tag)
{
    out.write(tag.close);
    out.text(lay.post);
}

void write_element(XeSDOutputBuffer& out, const Layout& lay, const Tag& tag, std::string_view text)
{
    open_tag(out, lay, tag);
    out.text(text);
    close_tag(out, lay, tag);
}

void write_empty(XeSDOutputBuffer& out, const Layout& lay, std::string_view name)
{
    out.spaces(lay.indent);
    out.text('<');
    out.text(name);
    out.text(" />");
    out.text(lay.post);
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

// What each byte needs in XML text: nothing, an entity, or the full check of
// xml_char_length (control characters and every byte of a multi-byte
// sequence).
enum ByteClass : unsigned char
{
    BYTE_PLAIN,
    BYTE_ENTITY,
    BYTE_CHECK,
};

constexpr std::array<ByteClass, 256> makeByteClasses()
{
    std::array<ByteClass, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
    {
        if (i == '"' || i == '&' || i == '\'' || i == '<' || i == '>' || i == '\r')
        {
            table[i] = BYTE_ENTITY;
        }
        else if ((i < 0x20 && i != '\t' && i != '\n') || i >= 0x80)
        {
            table[i] = BYTE_CHECK;
        }
        else
        {
            table[i] = BYTE_PLAIN;
        }
    }
    return table;
}

constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

std::string_view entity_for(char c)
{
    switch (c)
    {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    // A literal carriage return reads back as a line feed.
    default: return "&#13;";
    }
}

// Appends the text with the five entities and the carriage return escaped,
// whole runs of other bytes at once, to a string or an output buffer.
template <typename Out> void append_escaped(Out& out, std::string_view text)
{
    const char* run = text.data();
    const char* const end = run + text.size();
    for (const char* p = run; p != end; ++p)
    {
        if (kByteClasses[static_cast<unsigned char>(*p)] != BYTE_ENTITY)
        {
            continue;
        }
        out.append(run, static_cast<size_t>(p - run));
        const std::string_view entity = entity_for(*p);
        out.append(entity.data(), entity.size());
        run = p + 1;
    }
    out.append(run, static_cast<size_t>(end - run));
}

// Appends to the output buffer as unformatted bytes.
struct BufferAppender
{
    XeSDOutputBuffer& out;
    void append(const char* bytes, size_t length) { out.write(bytes, length); }
};

bool needs_full_check(std::string_view text)
{
    for (const char c : text)
    {
        if (kByteClasses[static_cast<unsigned char>(c)] == BYTE_CHECK)
        {
            return true;
        }
    }
    return false;
}

// Whether all eight bytes of the word are plain: none is a control
// character, a byte above 0x7F or one of the characters written as an entity.
// Tab and line feed are plain but fail this test, which only leaves them to
// the byte-by-byte scan.
bool word_is_plain(uint64_t word)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    // Some byte below n (n at most 0x80), for words with no high bit set.
    const auto has_below = [](uint64_t w, uint64_t n) { return ((w - kOnes * n) & ~w & kHigh) != 0; };
    const auto has_byte = [&](uint64_t w, uint64_t c) { return has_below(w ^ (kOnes * c), 1); };
    return (word & kHigh) == 0 && !has_below(word, 0x20) && !has_byte(word, '"') && !has_byte(word, '&') &&
           !has_byte(word, '\'') && !has_byte(word, '<') && !has_byte(word, '>');
}

// The length of the text's leading run of whole plain words.
size_t plain_word_bytes(std::string_view text)
{
    size_t plain = 0;
    while (text.size() - plain >= 8)
    {
        uint64_t word;
        std::memcpy(&word, text.data() + plain, 8);
        if (!word_is_plain(word))
        {
            break;
        }
        plain += 8;
    }
    return plain;
}

// A text element (string, key, URI). Text that XML cannot hold, such as a
// control character or bytes that are not UTF-8, goes out as base64 marked
// like a binary's, so that the document always parses and every byte comes
// back.
void write_text_element(XeSDOutputBuffer& out, const Layout& lay, const Tag& tag, std::string_view text)
{
    // Most text is plain bytes throughout and goes out in one piece.
    size_t plain = plain_word_bytes(text);
    while (plain < text.size() && kByteClasses[static_cast<unsigned char>(text[plain])] == BYTE_PLAIN)
    {
        ++plain;
    }
    const std::string_view rest = text.substr(plain);
    if (rest.empty() || !needs_full_check(rest) || xml_can_carry(text))
    {
        open_tag(out, lay, tag);
        out.write(text.data(), plain);
        BufferAppender appender{out};
        append_escaped(appender, rest);
        close_tag(out, lay, tag);
        return;
    }
    out.spaces(lay.indent);
    out.text('<');
    out.text(tag.name);
    out.text(" encoding=\"base64\">");
    out.text(XeBase64::encode(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    close_tag(out, lay, tag);
}
} // namespace

std::string XeSDXMLFormatter::escapeString(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    append_escaped(out, in);
    return out;
}

int32_t XeSDXMLFormatter::format(const XeSD& data, std::ostream& ostr, int32_t options) const
{
    // Enough digits that a Real reads back exactly.
    const std::streamsize oldPrecision = ostr.precision(25);
    int32_t count = 0;
    {
        XeSDOutputBuffer out(ostr);
        out.text("<xesd>");
        out.text((options & FORMAT_PRETTY) ? "\n" : "");
        count = writeValue(out, data, options, 1);
        out.text("</xesd>\n");
    }
    ostr.precision(oldPrecision);
    return count;
}

int32_t XeSDXMLFormatter::format_impl(const XeSD& data, std::ostream& ostr, int32_t options,
                                      uint32_t level) const
{
    XeSDOutputBuffer out(ostr);
    return writeValue(out, data, options, level);
}

int32_t XeSDXMLFormatter::writeValue(XeSDOutputBuffer& out, const XeSD& data, int32_t options,
                                     uint32_t level) const
{
    const Layout lay = layout_for(options, level);
    switch (data.type())
    {
    case XeSD::TypeMap:
    {
        if (data.size() == 0)
        {
            write_empty(out, lay, "map");
            return 1;
        }
        int32_t count = 1;
        out.spaces(lay.indent);
        out.text("<map>");
        out.text(lay.post);
        for (auto it = data.mapBegin(), end = data.mapEnd(); it != end; ++it)
        {
            write_text_element(out, lay, kKeyTag, it->first);
            count += writeValue(out, it->second, options, level + 1);
        }
        out.spaces(lay.indent);
        out.text("</map>");
        out.text(lay.post);
        return count;
    }
    case XeSD::TypeArray:
    {
        if (data.size() == 0)
        {
            write_empty(out, lay, "array");
            return 1;
        }
        int32_t count = 1;
        out.spaces(lay.indent);
        out.text("<array>");
        out.text(lay.post);
        for (auto it = data.arrayBegin(), end = data.arrayEnd(); it != end; ++it)
        {
            count += writeValue(out, *it, options, level + 1);
        }
        out.spaces(lay.indent);
        out.text("</array>");
        out.text(lay.post);
        return count;
    }
    case XeSD::TypeUndefined:
        write_empty(out, lay, "undef");
        break;
    case XeSD::TypeBoolean:
    {
        const bool value = data.toBoolean();
        const bool words = wantsBoolWords(out.stream());
        write_element(out, lay, kBooleanTag, value ? (words ? "true" : "1") : (words ? "false" : "0"));
        break;
    }
    case XeSD::TypeInteger:
        open_tag(out, lay, kIntegerTag);
        out.number(data.toInteger());
        close_tag(out, lay, kIntegerTag);
        break;
    case XeSD::TypeReal:
        open_tag(out, lay, kRealTag);
        formatReal(data.toReal(), out);
        close_tag(out, lay, kRealTag);
        break;
    case XeSD::TypeString:
        if (data.stringRef().empty())
        {
            write_empty(out, lay, "string");
        }
        else
        {
            write_text_element(out, lay, kStringTag, data.stringRef());
        }
        break;
    case XeSD::TypeUUID:
    {
        const XeUUID id = data.toUUID();
        if (id.isZero())
        {
            write_empty(out, lay, "uuid");
        }
        else
        {
            open_tag(out, lay, kUUIDTag);
            out.uuid(id);
            close_tag(out, lay, kUUIDTag);
        }
        break;
    }
    case XeSD::TypeDate:
        write_element(out, lay, kDateTag, data.toDate().asString());
        break;
    case XeSD::TypeURI:
        write_text_element(out, lay, kURITag, data.toURI().asString());
        break;
    case XeSD::TypeBinary:
    {
        const XeSD::Binary& bytes = data.toBinary();
        if (bytes.empty())
        {
            write_empty(out, lay, "binary");
        }
        else
        {
            out.spaces(lay.indent);
            out.text("<binary encoding=\"base64\">");
            out.text(XeBase64::encode(bytes.data(), bytes.size()));
            out.text("</binary>");
            out.text(lay.post);
        }
        break;
    }
    }
    return 1;
}
