#include "xeu64.h"

#include "xeerror.h"
#include "xeprintf.h"

#include <algorithm>

#include <cstring>

std::string u64_to_string(std::uint64_t value)
{
    // Three parts of seven digits each, so that 32-bit formatting suffices.
    constexpr std::uint64_t part = 10000000ULL;
    const auto p3 = static_cast<unsigned>(value % part);
    const auto p2 = static_cast<unsigned>((value / part) % part);
    const auto p1 = static_cast<unsigned>((value / (part * part)) % part);
    if (p1)
    {
        return format_to_string("%u%07u%07u", p1, p2, p3);
    }
    if (p2)
    {
        return format_to_string("%u%07u", p2, p3);
    }
    return format_to_string("%u", p3);
}

char* u64_to_buffer(std::uint64_t value, char* out, std::int32_t size)
{
    if (!out || size < 1)
    {
        return out;
    }
    const std::string text = u64_to_string(value);
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
    return out;
}

std::uint64_t str_to_U64(const std::string& text)
{
    const std::size_t first = text.find_first_of("0123456789");
    if (first == std::string::npos)
    {
        XE_WARNS() << "str_to_U64: Bad string to U64 conversion attempt: format\n";
        return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = first; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return value;
}

double u64_to_f64(std::uint64_t value)
{
    // Halving first keeps the conversion within the signed range some
    // converters use, and the low bit is added back.
    return static_cast<double>(value >> 1) * 2.0 + static_cast<double>(value & 1);
}
