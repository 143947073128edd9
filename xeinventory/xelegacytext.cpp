#include "xelegacytext.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

bool xe_read_legacy_line(std::istream& input, std::string& line, std::size_t max_chars)
{
    line.clear();
    std::istream::sentry guard(input, true);
    if (!guard)
    {
        return false;
    }
    std::streambuf* buffer = input.rdbuf();
    while (true)
    {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof())
        {
            // A last line without a line feed still counts.
            input.setstate(line.empty() ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
            return !line.empty();
        }
        if (c == '\n')
        {
            return true;
        }
        if (line.size() == max_chars)
        {
            // Too long: the character stays unread, as a bounded getline
            // leaves it.
            buffer->sungetc();
            input.setstate(std::ios::failbit);
            return false;
        }
        line.push_back(static_cast<char>(c));
    }
}

namespace
{
bool isBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Skips blanks from pos, then takes at most width non-blank characters.
std::string scanToken(const std::string& line, std::size_t& pos, std::size_t width)
{
    while (pos < line.size() && isBlank(line[pos]))
    {
        ++pos;
    }
    const std::size_t start = pos;
    while (pos < line.size() && !isBlank(line[pos]) && pos - start < width)
    {
        ++pos;
    }
    return line.substr(start, pos - start);
}

// Whether the text, after blanks and a sign, starts with a digit of the base.
bool startsWithNumber(const std::string& text, bool hex)
{
    std::size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos]))
    {
        ++pos;
    }
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
    {
        ++pos;
    }
    if (pos >= text.size())
    {
        return false;
    }
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    return hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
}
} // namespace

void xe_scan_keyword_value(const std::string& line, std::size_t width, std::string& keyword,
                           std::string& value)
{
    std::size_t pos = 0;
    keyword = scanToken(line, pos, width);
    value = scanToken(line, pos, width);
}

bool xe_next_legacy_field(std::istream& input, std::size_t max_chars, std::size_t width, std::string& line,
                          std::string& keyword, std::string& value)
{
    while (input.good() && xe_read_legacy_line(input, line, max_chars))
    {
        xe_scan_keyword_value(line, width, keyword, value);
        if (keyword == "}")
        {
            return false;
        }
        if (!keyword.empty() && keyword != "{")
        {
            return true;
        }
    }
    return false;
}

namespace
{
// The position after the blanks and the keyword that start the line.
std::size_t skipKeyword(const std::string& line, std::size_t width)
{
    std::size_t pos = 0;
    scanToken(line, pos, width);
    return pos;
}

// At most width characters from pos up to the first "|".
std::string textToBar(const std::string& line, std::size_t pos, std::size_t width)
{
    const std::size_t bar = line.find('|', pos);
    const std::size_t end = bar == std::string::npos ? line.size() : bar;
    return line.substr(pos, std::min(end - pos, width));
}
} // namespace

std::string xe_scan_tabbed_text(const std::string& line, std::size_t width)
{
    std::size_t pos = skipKeyword(line, width);
    const std::size_t tabs_start = pos;
    while (pos < line.size() && line[pos] == '\t' && pos - tabs_start < width)
    {
        ++pos;
    }
    if (pos == tabs_start)
    {
        return std::string();
    }
    return textToBar(line, pos, width);
}

std::optional<std::string> xe_scan_text_to_bar(const std::string& line, std::size_t width)
{
    std::size_t pos = skipKeyword(line, width);
    while (pos < line.size() && isBlank(line[pos]))
    {
        ++pos;
    }
    std::string text = textToBar(line, pos, width);
    if (text.empty())
    {
        return std::nullopt;
    }
    return text;
}

std::optional<std::uint32_t> xe_parse_hex_u32(const std::string& text)
{
    if (!startsWithNumber(text, true))
    {
        return std::nullopt;
    }
    std::size_t pos = text.find_first_not_of(" \t\n\v\f\r");
    const bool negative = text[pos] == '-';
    if (text[pos] == '-' || text[pos] == '+')
    {
        ++pos;
    }
    errno = 0;
    const unsigned long long magnitude = std::strtoull(text.c_str() + pos, nullptr, 16);
    if (errno == ERANGE || magnitude > std::numeric_limits<std::uint32_t>::max())
    {
        // Too wide for a mask: all bits, rather than whatever a cut leaves.
        return std::numeric_limits<std::uint32_t>::max();
    }
    const auto value = static_cast<std::uint32_t>(magnitude);
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

std::optional<std::int32_t> xe_parse_s32(const std::string& text)
{
    if (!startsWithNumber(text, false))
    {
        return std::nullopt;
    }
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (parsed > std::numeric_limits<std::int32_t>::max())
    {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (parsed < std::numeric_limits<std::int32_t>::min())
    {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(parsed);
}
