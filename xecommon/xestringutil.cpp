#include "xestringutil.h"

#include "xeerror.h"
#include "xefile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

namespace
{
// The C classification functions take the byte as an unsigned value.
inline int ubyte(char c)
{
    return static_cast<unsigned char>(c);
}

inline bool is_digit_byte(char c)
{
    return std::isdigit(ubyte(c)) != 0;
}

// Reads one value of type N from the trimmed text by stream extraction.
template <class N>
bool parse_number(const std::string& text, N& value)
{
    if (text.empty())
    {
        return false;
    }
    std::string trimmed = text;
    XeStringUtil::trim(trimmed);
    std::istringstream in(trimmed);
    N read{};
    in >> read;
    if (in.fail())
    {
        return false;
    }
    value = read;
    return true;
}

using EntityTable = std::map<char, std::string>;

const EntityTable& element_entities()
{
    static const EntityTable table{{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}};
    return table;
}

const EntityTable& quote_entities()
{
    static const EntityTable table{{'"', "&quot;"}, {'\'', "&apos;"}};
    return table;
}

void escape_with(std::string& text, const EntityTable& table)
{
    for (const auto& [c, entity] : table)
    {
        std::size_t pos = 0;
        while ((pos = text.find(c, pos)) != std::string::npos)
        {
            text.replace(pos, 1, entity);
            pos += entity.size();
        }
    }
}

void unescape_with(std::string& text, const EntityTable& table)
{
    for (const auto& [c, entity] : table)
    {
        std::size_t pos = 0;
        while ((pos = text.find(entity, pos)) != std::string::npos)
        {
            text.replace(pos, entity.size(), 1, c);
            pos += 1;
        }
    }
}
} // namespace

namespace XeStringUtilBaseImpl
{
bool code_point_is_space(std::uint32_t c)
{
    return c <= 0xFFFF && std::iswspace(static_cast<wint_t>(c)) != 0;
}

std::uint32_t code_point_to_lower(std::uint32_t c)
{
    return c <= 0xFFFF ? static_cast<std::uint32_t>(std::towlower(static_cast<wint_t>(c))) : c;
}
} // namespace XeStringUtilBaseImpl

template <>
void XeStringUtilBase<char>::toLower(std::string& string)
{
    for (char& c : string)
    {
        c = static_cast<char>(std::tolower(ubyte(c)));
    }
}

template <>
void XeStringUtilBase<char>::toUpper(std::string& string)
{
    for (char& c : string)
    {
        c = static_cast<char>(std::toupper(ubyte(c)));
    }
}

template <>
void XeStringUtilBase<char>::stripNonprintable(std::string& string)
{
    // Read as signed bytes, the control characters and every byte from 0x80
    // up fall below 0x20 together.
    std::erase_if(string, [](char c) { return static_cast<signed char>(c) < 0x20; });
}

template <>
void XeStringUtilBase<char>::trim(std::string& string)
{
    std::size_t begin = 0;
    while (begin < string.size() && std::isspace(ubyte(string[begin])))
    {
        ++begin;
    }
    std::size_t end = string.size();
    while (end > begin && std::isspace(ubyte(string[end - 1])))
    {
        --end;
    }
    string.erase(end);
    string.erase(0, begin);
}

template <>
void XeStringUtilBase<char>::trimHead(std::string& string)
{
    std::size_t begin = 0;
    while (begin < string.size() && std::isspace(ubyte(string[begin])))
    {
        ++begin;
    }
    string.erase(0, begin);
}

template <>
int XeStringUtilBase<char>::compareInsensitive(const std::string& lhs, const std::string& rhs)
{
    std::string a = lhs;
    std::string b = rhs;
    toUpper(a);
    toUpper(b);
    return std::strcoll(a.c_str(), b.c_str());
}

template <>
int XeStringUtilBase<char>::compareDictionary(const std::string& astr, const std::string& bstr)
{
    // Characters are compared as signed bytes, the way char orders them here;
    // classification takes them as unsigned.
    const char* a = astr.c_str();
    const char* b = bstr.c_str();
    auto lower = [](int c) { return std::isupper(c & 0xFF) ? std::tolower(c & 0xFF) : c; };
    int ca = static_cast<signed char>(*a++);
    int cb = static_cast<signed char>(*b++);
    int bias = 0;
    int cnt = 0;
    while (ca && cb)
    {
        // Only the first position where exactly one side is upper case decides
        // between texts that are otherwise equal.
        if (bias == 0)
        {
            if (std::isupper(ca & 0xFF))
            {
                --bias;
            }
            if (std::isupper(cb & 0xFF))
            {
                ++bias;
            }
        }
        ca = lower(ca);
        cb = lower(cb);
        if (std::isdigit(ca & 0xFF))
        {
            if (cnt > 0)
            {
                // Inside two runs of equal length: digit by digit.
                --cnt;
                if (ca != cb)
                {
                    break;
                }
            }
            else
            {
                // The start of a run: the shorter run is the smaller number.
                if (!std::isdigit(cb & 0xFF))
                {
                    break;
                }
                int ai = 0;
                while (is_digit_byte(a[ai]))
                {
                    ++ai;
                }
                int bi = 0;
                while (is_digit_byte(b[bi]))
                {
                    ++bi;
                }
                if (ai < bi)
                {
                    ca = 0;
                    break;
                }
                if (bi < ai)
                {
                    cb = 0;
                    break;
                }
                if (ca != cb)
                {
                    break;
                }
                cnt = ai;
            }
        }
        else if (ca != cb)
        {
            break;
        }
        ca = static_cast<signed char>(*a++);
        cb = static_cast<signed char>(*b++);
    }
    if (ca == cb)
    {
        ca += bias;
    }
    return ca - cb;
}

template <>
bool XeStringUtilBase<char>::parseS32(const std::string& string, std::int32_t& value)
{
    return parse_number(string, value);
}

template <>
bool XeStringUtilBase<char>::parseU32(const std::string& string, std::uint32_t& value)
{
    return parse_number(string, value);
}

template <>
bool XeStringUtilBase<char>::parseF64(const std::string& string, double& value)
{
    return parse_number(string, value);
}

template <>
bool XeStringUtilBase<char>::parseF32(const std::string& string, float& value)
{
    double read = 0.0;
    if (!parseF64(string, read))
    {
        return false;
    }
    constexpr double largest = std::numeric_limits<float>::max();
    if (!(read >= -largest && read <= largest))
    {
        return false;
    }
    value = static_cast<float>(read);
    return true;
}

template <>
bool XeStringUtilBase<char>::parseBool(const std::string& string, bool& value)
{
    if (string.empty())
    {
        return false;
    }
    std::string trimmed = string;
    trim(trimmed);
    static const char* const trues[] = {"1", "T", "t", "TRUE", "true", "True"};
    static const char* const falses[] = {"0", "F", "f", "FALSE", "false", "False"};
    for (const char* word : trues)
    {
        if (trimmed == word)
        {
            value = true;
            return true;
        }
    }
    for (const char* word : falses)
    {
        if (trimmed == word)
        {
            value = false;
            return true;
        }
    }
    return false;
}

namespace XeStringUtilBaseImpl
{
void splitWords(InString<char>& in, std::vector<std::string>& words,
                const std::string& drop_delims, const std::string& keep_delims,
                const std::string& quotes)
{
    words.clear();
    const std::string all_delims = drop_delims + keep_delims;
    while (!in.done())
    {
        // Drop delimiters between words vanish; trailing ones start no word.
        while (in.atOneOf(drop_delims))
        {
            in.takeChar();
            if (in.done())
            {
                return;
            }
        }

        words.emplace_back();
        std::string& word = words.back();
        if (in.atOneOf(keep_delims))
        {
            word.push_back(in.takeChar());
            continue;
        }
        while (!in.done() && !in.atOneOf(all_delims))
        {
            if (in.atOneOf(quotes))
            {
                const auto quote_pos = in.position();
                if (in.collectTo(word, quote_pos + 1, *quote_pos))
                {
                    continue;
                }
            }
            word.push_back(in.takeChar());
        }
    }
}
} // namespace XeStringUtilBaseImpl

template <>
void XeStringUtilBase<char>::splitQuotedTokens(const std::string& text,
                                               std::vector<std::string>& tokens,
                                               const std::string& drop_delims,
                                               const std::string& keep_delims,
                                               const std::string& quotes,
                                               const std::string& escapes)
{
    using namespace XeStringUtilBaseImpl;
    if (escapes.empty())
    {
        InString<char> in(text.begin(), text.end());
        XeStringUtilBaseImpl::splitWords(in, tokens, drop_delims, keep_delims, quotes);
    }
    else
    {
        InEscString<char> in(text.begin(), text.end(), escapes);
        XeStringUtilBaseImpl::splitWords(in, tokens, drop_delims, keep_delims, quotes);
    }
}

std::string xml_escape(const std::string& text, bool also_quotes)
{
    std::string result = text;
    escape_with(result, element_entities());
    if (also_quotes)
    {
        escape_with(result, quote_entities());
    }
    return result;
}

std::string xml_unescape(const std::string& text, bool also_quotes)
{
    std::string result = text;
    unescape_with(result, element_entities());
    if (also_quotes)
    {
        unescape_with(result, quote_entities());
    }
    return result;
}

void replace_control_chars(std::string& string, char replacement)
{
    for (char& c : string)
    {
        if (ubyte(c) < 0x20)
        {
            c = replacement;
        }
    }
}

void replace_non_ascii_and_control(std::string& string, char replacement)
{
    for (char& c : string)
    {
        if (ubyte(c) < 0x20 || ubyte(c) >= 0x80)
        {
            c = replacement;
        }
    }
}

std::string remove_carriage_returns(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
    {
        if (c != '\r')
        {
            result.push_back(c);
        }
    }
    return result;
}

std::string string_from_cstr(const char* text)
{
    return text ? std::string(text) : std::string();
}

std::string string_from_chars(const char* text, int length)
{
    return (text && length > 0) ? std::string(text, static_cast<std::size_t>(length))
                                : std::string();
}

int to_lower_char(int c)
{
    return std::tolower(c & 0xFF);
}

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return 0;
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool _read_file_into_string(std::string& out, const std::string& filename)
{
    xeifstream in(filename, std::ios_base::in | std::ios_base::binary);
    if (!in.is_open())
    {
        XE_INFOS() << "Unable to open file " << filename;
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    in.close();
    return true;
}

std::optional<XeUTF16String> xestring_getoptenv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value || !*value)
    {
        // Not set: no value and nothing to report.
        return std::nullopt;
    }
    return utf8_to_utf16(value);
}
