#include "xesdstreamreader.h"

#include "xeuuid.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <locale>

#include <locale.h>

namespace
{
constexpr std::ios::fmtflags kInputFlags = std::ios::basefield | std::ios::skipws;
// A formatted read that meets the end of the input before its value fails.
constexpr std::ios::iostate kFormattedEnd = std::ios::eofbit | std::ios::failbit;

// The C locale for strtod, whatever the program's own locale says, as the
// stream's number reading uses.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

int64_t XeSDStreamReader::readFully(char* out, int64_t count)
{
    if (count <= 0 || !out)
    {
        return 0;
    }
    int64_t got = read(out, count);
    if (got == 0)
    {
        return 0;
    }
    while (got < count)
    {
        // A short read failed the stream; a stream buffer that delivers in
        // pieces (a pipe, a socket) may still have more.
        if (mIn.bad())
        {
            break;
        }
        mIn.clear();
        const int64_t more = read(out + got, count - got);
        got += more;
        if (more == 0)
        {
            break;
        }
    }
    return got;
}

bool XeSDStreamReader::plainFormatted()
{
    if (mPlain == 0)
    {
        const bool plain = (mIn.flags() & kInputFlags) == (std::ios::dec | std::ios::skipws) &&
                           mIn.getloc() == std::locale::classic();
        mPlain = plain ? 1 : 2;
    }
    return mPlain == 1;
}

// The sentry of a formatted read and `>> std::ws`: fails a stream that is
// not good, flushes the tied stream and skips white space; the end of the
// input on the way sets `atEnd`.
bool XeSDStreamReader::skipSpace(std::ios::iostate atEnd)
{
    if (!mIn.good())
    {
        mIn.setstate(std::ios::failbit);
        return false;
    }
    if (mIn.tie())
    {
        mIn.tie()->flush();
    }
    int c = mBuf->sgetc();
    while (c != traits::eof() && isSpace(c))
    {
        c = mBuf->snextc();
    }
    if (c == traits::eof())
    {
        mIn.setstate(atEnd);
        return false;
    }
    return true;
}

void XeSDStreamReader::skipWhiteSpace()
{
    if (!plainFormatted())
    {
        mIn >> std::ws;
        return;
    }
    skipSpace(std::ios::eofbit);
}

void XeSDStreamReader::extract(int32_t& value)
{
    if (!plainFormatted())
    {
        mIn >> value;
        return;
    }
    if (!skipSpace(kFormattedEnd))
    {
        return;
    }
    // A sign, then decimal digits as far as they go; a number outside the
    // 32-bit range fails, as does a missing digit.
    int c = mBuf->sgetc();
    const bool negative = c == '-';
    if (c == '-' || c == '+')
    {
        c = mBuf->snextc();
    }
    bool digits = false;
    bool overflow = false;
    uint64_t magnitude = 0;
    while (c >= '0' && c <= '9')
    {
        digits = true;
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        overflow = overflow || magnitude > (uint64_t(1) << 31);
        if (overflow)
        {
            magnitude = 0;
        }
        c = mBuf->snextc();
    }
    std::ios::iostate state = std::ios::goodbit;
    if (!digits)
    {
        value = 0;
        state |= std::ios::failbit;
    }
    else if (overflow || magnitude > (negative ? (uint64_t(1) << 31) : (uint64_t(1) << 31) - 1))
    {
        value = negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
        state |= std::ios::failbit;
    }
    else
    {
        value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
    }
    if (c == traits::eof())
    {
        state |= std::ios::eofbit;
    }
    if (state != std::ios::goodbit)
    {
        mIn.setstate(state);
    }
}

namespace
{
// Characters from a stream buffer: the current one and a step to the next.
struct BufferSource
{
    std::streambuf* buffer;
    int current() { return buffer->sgetc(); }
    int next() { return buffer->snextc(); }
};

// Characters from a text in memory.
struct TextSource
{
    std::string_view text;
    size_t at = 0;
    int current() { return at < text.size() ? static_cast<unsigned char>(text[at]) : std::char_traits<char>::eof(); }
    int next()
    {
        ++at;
        return current();
    }
};

// What `>>` of a double does after the white space: takes a sign, digits
// with at most one point, and an exponent after at least one digit, then
// converts what it took, which must be one number that is not too large.
// Returns the stream state bits to set.
template <typename Source> std::ios::iostate scan_real(Source& source, std::string& text, double& value)
{
    using traits = std::char_traits<char>;
    text.clear();
    int c = source.current();
    if (c == '+' || c == '-')
    {
        text.push_back(static_cast<char>(c));
        c = source.next();
    }
    bool mantissa = false;
    bool point = false;
    bool exponent = false;
    while (c != traits::eof())
    {
        if (c >= '0' && c <= '9')
        {
            text.push_back(static_cast<char>(c));
            mantissa = true;
        }
        else if (c == '.' && !point && !exponent)
        {
            text.push_back('.');
            point = true;
        }
        else if ((c == 'e' || c == 'E') && !exponent && mantissa)
        {
            text.push_back('e');
            exponent = true;
            c = source.next();
            if (c == '+' || c == '-')
            {
                text.push_back(static_cast<char>(c));
            }
            else
            {
                continue;
            }
        }
        else
        {
            break;
        }
        c = source.next();
    }
    std::ios::iostate state = c == traits::eof() ? std::ios::eofbit : std::ios::goodbit;
    const char* const end = text.data() + text.size();

    // from_chars reads what strtod reads in the C locale, except a leading
    // plus; out-of-range results go to strtod below, which tells overflow
    // from underflow as the stream does.
    double number = 0.0;
    const char* first = (!text.empty() && text[0] == '+') ? text.data() + 1 : text.data();
    const auto result = std::from_chars(first, end, number);
    if (result.ec == std::errc::invalid_argument || (result.ec == std::errc() && result.ptr != end))
    {
        value = 0.0;
        return state | std::ios::failbit;
    }
    if (result.ec != std::errc())
    {
        char* stop = nullptr;
        number = strtod_l(text.c_str(), &stop, cLocale());
        if (stop != end)
        {
            number = 0.0;
            state |= std::ios::failbit;
        }
        else if (number == std::numeric_limits<double>::infinity())
        {
            number = std::numeric_limits<double>::max();
            state |= std::ios::failbit;
        }
        else if (number == -std::numeric_limits<double>::infinity())
        {
            number = -std::numeric_limits<double>::max();
            state |= std::ios::failbit;
        }
    }
    value = number;
    return state;
}

bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value of each byte as a hex digit, -1 for bytes that are not one.
constexpr std::array<signed char, 256> makeHexValues()
{
    std::array<signed char, 256> table{};
    for (int i = 0; i < 256; ++i)
    {
        table[static_cast<size_t>(i)] = static_cast<signed char>(
            (i >= '0' && i <= '9') ? i - '0'
            : (i >= 'a' && i <= 'f') ? i - 'a' + 10
            : (i >= 'A' && i <= 'F') ? i - 'A' + 10
                                     : -1);
    }
    return table;
}

constexpr std::array<signed char, 256> kHexValues = makeHexValues();
} // namespace

void XeSDStreamReader::extract(double& value)
{
    if (!plainFormatted())
    {
        mIn >> value;
        return;
    }
    if (!skipSpace(kFormattedEnd))
    {
        return;
    }
    BufferSource source{mBuf};
    const std::ios::iostate state = scan_real(source, mNumber, value);
    if (state != std::ios::goodbit)
    {
        mIn.setstate(state);
    }
}

bool XeSDStreamReader::realFromText(std::string_view text, double& value)
{
    if (std::locale() != std::locale::classic())
    {
        return false;
    }
    TextSource source{text};
    while (source.current() != traits::eof() && is_space(source.current()))
    {
        source.next();
    }
    value = 0.0;
    if (source.current() == traits::eof())
    {
        return true;
    }
    // Kept per thread: a real written with all its digits is too long for a
    // string's own storage.
    thread_local std::string digits;
    double number = 0.0;
    if ((scan_real(source, digits, number) & std::ios::failbit) == 0 && source.current() == traits::eof())
    {
        value = number;
    }
    return true;
}

bool XeSDStreamReader::uuidFromText(std::string_view text, XeUUID& id)
{
    if (text.size() != XeUUID::UUID_STR_LENGTH)
    {
        return false;
    }
    // Where each byte's two digits start; the separators between are not
    // looked at.
    static constexpr unsigned char kStarts[XeUUID::UUID_BYTES] = {0,  2,  4,  6,  9,  11, 14, 16,
                                                                  19, 21, 24, 26, 28, 30, 32, 34};
    XeUUID parsed;
    int bad = 0;
    for (size_t i = 0; i < XeUUID::UUID_BYTES; ++i)
    {
        const int high = kHexValues[static_cast<unsigned char>(text[kStarts[i]])];
        const int low = kHexValues[static_cast<unsigned char>(text[kStarts[i] + 1])];
        bad |= high | low;
        parsed.mData[i] = static_cast<unsigned char>((high << 4) | (low & 0x0F));
    }
    if (bad < 0)
    {
        return false;
    }
    id = parsed;
    return true;
}

void XeSDStreamReader::extract(XeUUID& value)
{
    if (!plainFormatted())
    {
        mIn >> value;
        return;
    }
    // The usual id lies in the buffer without white space in it: taken in
    // one piece, as the loop below would take it.
    const std::string_view ready = buffered();
    if (ready.size() >= XeUUID::UUID_STR_LENGTH && !mIn.tie())
    {
        const std::string_view text = ready.substr(0, XeUUID::UUID_STR_LENGTH);
        if (std::none_of(text.begin(), text.end(), [](char c) { return isSpace(static_cast<unsigned char>(c)); }) &&
            uuidFromText(text, value))
        {
            consume(XeUUID::UUID_STR_LENGTH);
            return;
        }
    }
    // 36 characters, each after any white space, as the id's own `>>`
    // reads them one `>>` of a char at a time.
    std::string text;
    text.reserve(XeUUID::UUID_STR_LENGTH);
    for (size_t i = 0; i < XeUUID::UUID_STR_LENGTH && skipSpace(kFormattedEnd); ++i)
    {
        text += static_cast<char>(mBuf->sbumpc());
    }
    if (!uuidFromText(text, value))
    {
        value.set(text, true);
    }
}
