// Typed reading and writing of a node's text.

#include "xexmlnode.h"

#include "xeerror.h"
#include "xestringutil.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

namespace
{
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

const char* skip_blanks(const char* s)
{
    while (is_blank(*s))
    {
        ++s;
    }
    return s;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Calls store(word) for each word separated by space, line feed or tab, at
// most n times; returns how many words were stored.
template <class Store>
uint32_t split_words(const std::string& text, uint32_t n, Store store)
{
    static constexpr const char* kSeparators = " \n\t";
    uint32_t count = 0;
    size_t pos = 0;
    while (count < n)
    {
        const size_t start = text.find_first_not_of(kSeparators, pos);
        if (start == std::string::npos)
        {
            break;
        }
        const size_t end = text.find_first_of(kSeparators, start);
        store(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        ++count;
        if (end == std::string::npos)
        {
            break;
        }
        pos = end;
    }
    return count;
}

// Powers of five 5^1 ... 5^25: the exact decimal-to-binary fraction keeps its
// remainder as a multiple of these.
constexpr auto kPowersOfFive = [] {
    std::array<uint64_t, 25> powers{};
    uint64_t p = 1;
    for (auto& power : powers)
    {
        p *= 5;
        power = p;
    }
    return powers;
}();

// The first 25 decimal digits at s as a fraction of 2^61, rounded down;
// further digits are skipped. Exact, unlike summing scaled digits in double.
uint64_t read_decimal_fraction(const char*& s)
{
    uint64_t remainder = 0;
    uint64_t fraction = 0;
    for (size_t k = 0; k < kPowersOfFive.size(); ++k)
    {
        uint64_t digit = 0;
        if (is_digit(*s))
        {
            digit = static_cast<uint64_t>(*s - '0');
            ++s;
        }
        remainder = remainder * 10 + digit;
        fraction <<= 1;
        if (remainder >= kPowersOfFive[k])
        {
            remainder -= kPowersOfFive[k];
            fraction += 1;
        }
    }
    while (is_digit(*s))
    {
        ++s;
    }
    const uint64_t whole = kPowersOfFive.back();
    for (int k = 0; k < 36; ++k)
    {
        fraction <<= 1;
        const uint64_t half = whole >> (k + 1);
        if (remainder >= half)
        {
            remainder -= half;
            fraction += 1;
        }
    }
    return fraction;
}

// Bit patterns in hex, eight digits per 32 bits; a space between groups of
// 512 bits.
template <class T>
std::string format_hex(uint32_t n, const T* values)
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    const uint32_t group = sizeof(T) == 4 ? 16 : 8;
    std::string text;
    char buffer[32];
    for (uint32_t i = 0; i < n; ++i)
    {
        if (i > 0 && i % group == 0)
        {
            text.push_back(' ');
        }
        if constexpr (sizeof(T) == 4)
        {
            std::snprintf(buffer, sizeof(buffer), "%08X", std::bit_cast<uint32_t>(values[i]));
        }
        else
        {
            const uint64_t bits = std::bit_cast<uint64_t>(values[i]);
            std::snprintf(buffer, sizeof(buffer), "%08X%08X", static_cast<uint32_t>(bits >> 32),
                          static_cast<uint32_t>(bits));
        }
        text += buffer;
    }
    return text;
}

// Values joined by one space, each formatted alone with the given format.
template <class T>
std::string format_decimal(uint32_t n, const T* values, const char* format)
{
    std::string text;
    char buffer[64];
    for (uint32_t i = 0; i < n; ++i)
    {
        if (i > 0)
        {
            text.push_back(' ');
        }
        std::snprintf(buffer, sizeof(buffer), format, values[i]);
        text += buffer;
    }
    return text;
}

std::string format_reals(uint32_t n, const double* values, uint32_t precision)
{
    std::string text;
    char buffer[64];
    const int digits = static_cast<int>(std::min<uint32_t>(precision, 25));
    for (uint32_t i = 0; i < n; ++i)
    {
        if (i > 0)
        {
            text.push_back(' ');
        }
        if (digits == 0)
        {
            std::snprintf(buffer, sizeof(buffer), "%g", values[i]);
        }
        else
        {
            std::snprintf(buffer, sizeof(buffer), "%.*g", digits, values[i]);
        }
        text += buffer;
    }
    return text;
}

// Reads one unsigned element of T; a negative value or one beyond T's range
// stops the read with a warning naming the getter.
template <class T>
auto read_unsigned(const char* getter)
{
    return [getter](const char* pos, T& value, XeXMLNode::Encoding encoding) -> const char* {
        uint64_t number = 0;
        bool negative = false;
        pos = XeXMLNode::parseIntegerToken(pos, &number, &negative, std::numeric_limits<T>::digits, encoding);
        if (pos && (negative || number > std::numeric_limits<T>::max()))
        {
            XE_WARNS() << getter << ": Value outside of valid range.";
            return nullptr;
        }
        if (pos)
        {
            value = static_cast<T>(number);
        }
        return pos;
    };
}
} // namespace

bool XeXMLNode::checkLength(const char* getter, uint32_t n) const
{
    if (mLength != 0 && mLength != n)
    {
        XE_WARNS() << "XMLNode::" << getter << " asked for " << n << " elements, while node has "
                   << mLength;
        return false;
    }
    return true;
}

// read(position, element, encoding) gives the position after the element,
// or null to stop; the elements read before that are counted. Text of
// another declared type reads nothing.
template <class T, class Read>
uint32_t XeXMLNode::readTokens(const char* getter, ValueType type, uint32_t n, T* values, Encoding encoding,
                               Read read)
{
    if (mType != type && mType != TYPE_UNKNOWN)
    {
        return 0;
    }
    if (!checkLength(getter, n))
    {
        return 0;
    }
    const Encoding use = encoding == ENCODING_DEFAULT ? mEncoding : encoding;
    const char* pos = mValue.c_str();
    uint32_t count = 0;
    while (count < n)
    {
        pos = read(pos, values[count], use);
        if (!pos)
        {
            break;
        }
        ++count;
    }
    return count;
}

// ---- Getters ----

uint32_t XeXMLNode::getBoolValue(uint32_t n, bool* values)
{
    if (mType != TYPE_BOOLEAN && mType != TYPE_STRING && mType != TYPE_UNKNOWN)
    {
        return 0;
    }
    if (!checkLength("getStringValue", n))
    {
        return 0;
    }
    uint32_t stored = 0;
    split_words(mValue, n, [&](std::string word) {
        XeStringUtil::toLower(word);
        if (word == "false")
        {
            values[stored++] = false;
        }
        else if (word == "true")
        {
            values[stored++] = true;
        }
    });
    return stored;
}

uint32_t XeXMLNode::getByteValue(uint32_t n, uint8_t* values, Encoding encoding)
{
    return readTokens("getByteValue", TYPE_INTEGER, n, values, encoding,
                      read_unsigned<uint8_t>("getByteValue"));
}

uint32_t XeXMLNode::getIntValue(uint32_t n, int32_t* values, Encoding encoding)
{
    return readTokens("getIntValue", TYPE_INTEGER, n, values, encoding,
                      [](const char* pos, int32_t& value, Encoding use) -> const char* {
                          uint64_t number = 0;
                          bool negative = false;
                          pos = parseIntegerToken(pos, &number, &negative, 32, use);
                          if (!pos)
                          {
                              return nullptr;
                          }
                          if (use == ENCODING_HEX)
                          {
                              // Hex text holds the two's-complement bit pattern,
                              // which is how setIntValue writes negative numbers.
                              value = static_cast<int32_t>(static_cast<uint32_t>(number));
                              return pos;
                          }
                          if (number > 2147483647u)
                          {
                              XE_WARNS() << "getIntValue: Value outside of valid range.";
                              return nullptr;
                          }
                          value = negative ? -static_cast<int32_t>(number) : static_cast<int32_t>(number);
                          return pos;
                      });
}

uint32_t XeXMLNode::getUnsignedValue(uint32_t n, uint32_t* values, Encoding encoding)
{
    return readTokens("getUnsignedValue", TYPE_INTEGER, n, values, encoding,
                      read_unsigned<uint32_t>("getUnsignedValue"));
}

uint32_t XeXMLNode::getFloatValue(uint32_t n, float* values, Encoding encoding)
{
    return readTokens("getFloatValue", TYPE_FLOAT, n, values, encoding,
                      [](const char* pos, float& value, Encoding use) -> const char* {
                          double number = 0.0;
                          pos = parseFloatToken(pos, &number, 32, use);
                          if (pos)
                          {
                              value = static_cast<float>(number);
                          }
                          return pos;
                      });
}

uint32_t XeXMLNode::getDoubleValue(uint32_t n, double* values, Encoding encoding)
{
    return readTokens("getDoubleValue", TYPE_FLOAT, n, values, encoding,
                      [](const char* pos, double& value, Encoding use) -> const char* {
                          return parseFloatToken(pos, &value, 64, use);
                      });
}

uint32_t XeXMLNode::getStringValue(uint32_t n, std::string* values)
{
    if (!checkLength("getStringValue", n))
    {
        return 0;
    }
    uint32_t stored = 0;
    split_words(mValue, n, [&](std::string word) { values[stored++] = std::move(word); });
    return stored;
}

// ---- Text ----

std::string XeXMLNode::getContentText() const
{
    const size_t first = mValue.find_first_not_of(" \t\n");
    if (first != std::string::npos && mValue[first] == '"')
    {
        // A sequence of quoted lines; backslash escapes the next character.
        std::string result;
        int lines = 0;
        size_t open = first;
        while (open != std::string::npos)
        {
            std::string line;
            size_t pos = open + 1;
            while (pos < mValue.size() && mValue[pos] != '"')
            {
                if (mValue[pos] == '\\' && pos + 1 < mValue.size())
                {
                    ++pos;
                }
                line.push_back(mValue[pos]);
                ++pos;
            }
            if (pos >= mValue.size())
            {
                return result;
            }
            result += line;
            result.push_back('\n');
            ++lines;
            open = mValue.find('"', pos + 1);
        }
        if (lines == 1)
        {
            result.pop_back();
        }
        return result;
    }
    return getTrimmedText();
}

std::string XeXMLNode::getTrimmedText() const
{
    const size_t first = mValue.find_first_not_of(" \t\n");
    if (first == std::string::npos)
    {
        return std::string();
    }
    const size_t last = mValue.find_last_not_of(" \t\n");
    return remove_carriage_returns(mValue.substr(first, last - first + 1));
}

std::string XeXMLNode::getEffectiveValue() const
{
    return mIsAttribute ? mValue : getContentText();
}

// ---- Attribute readers ----

bool XeXMLNode::getAttributeBool(const char* name, bool& value)
{
    XeXMLNodePtr attribute;
    return getAttribute(name, attribute) && attribute->getBoolValue(1, &value) == 1;
}

bool XeXMLNode::getAttributeF32(const char* name, float& value)
{
    XeXMLNodePtr attribute;
    return getAttribute(name, attribute) && attribute->getFloatValue(1, &value) == 1;
}

bool XeXMLNode::getAttributeS32(const char* name, int32_t& value)
{
    XeXMLNodePtr attribute;
    return getAttribute(name, attribute) && attribute->getIntValue(1, &value) == 1;
}

bool XeXMLNode::getAttributeString(const char* name, std::string& value)
{
    XeXMLNodePtr attribute;
    if (!getAttribute(name, attribute))
    {
        return false;
    }
    value = attribute->mValue;
    return true;
}

// ---- Token readers ----

const char* XeXMLNode::parseIntegerToken(const char* str, uint64_t* dest, bool* is_negative,
                                         uint32_t precision, Encoding encoding)
{
    *dest = 0;
    *is_negative = false;
    const char* s = skip_blanks(str);
    if (!*s)
    {
        return nullptr;
    }

    if (encoding == ENCODING_DEFAULT || encoding == ENCODING_DECIMAL)
    {
        if (*s == '+')
        {
            ++s;
        }
        if (*s == '-')
        {
            *is_negative = true;
            ++s;
        }
        s = skip_blanks(s);
        uint64_t value = 0;
        for (; is_digit(*s); ++s)
        {
            const uint64_t digit = static_cast<uint64_t>(*s - '0');
            // Saturate instead of wrapping, so that a long number cannot pass
            // a range check as a small one.
            value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
        }
        if (*s == '.')
        {
            ++s;
            while (*s && !is_blank(*s))
            {
                ++s;
            }
        }
        *dest = value;
        return s;
    }

    if (encoding == ENCODING_HEX)
    {
        uint64_t value = 0;
        for (uint32_t i = 0; i < precision / 4; ++i)
        {
            s = skip_blanks(s);
            if (!is_hex_digit(*s))
            {
                return nullptr;
            }
            value = (value << 4) | static_cast<uint64_t>(hex_digit_value(*s));
            ++s;
        }
        *dest = value;
        return s;
    }
    return nullptr;
}

const char* XeXMLNode::parseFloatToken(const char* str, double* dest, uint32_t precision,
                                       Encoding encoding)
{
    const char* s = skip_blanks(str);
    if (!*s)
    {
        return nullptr;
    }

    if (encoding == ENCODING_HEX)
    {
        uint64_t bits = 0;
        bool negative = false;
        s = parseIntegerToken(s, &bits, &negative, precision, ENCODING_HEX);
        if (!s)
        {
            return nullptr;
        }
        if (precision == 32)
        {
            *dest = static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits)));
            return s;
        }
        if (precision == 64)
        {
            *dest = std::bit_cast<double>(bits);
            return s;
        }
        return nullptr;
    }
    if (encoding != ENCODING_DEFAULT && encoding != ENCODING_DECIMAL)
    {
        return nullptr;
    }

    static constexpr std::pair<std::string_view, double> kInfinities[] = {
        {"-1.#INF", -std::numeric_limits<double>::infinity()},
        {"1.#INF", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"inf", std::numeric_limits<double>::infinity()},
    };
    for (const auto& [prefix, value] : kInfinities)
    {
        if (std::string_view(s).substr(0, prefix.size()) == prefix)
        {
            *dest = value;
            return s + prefix.size();
        }
    }

    double sign = 1.0;
    if (*s == '+')
    {
        ++s;
    }
    if (*s == '-')
    {
        sign = -1.0;
        ++s;
    }
    const char* base = s;
    s = skip_blanks(s);

    // A whole part beyond 64 bits goes on in double rather than wrapping.
    uint64_t whole = 0;
    double big_whole = -1.0;
    for (; is_digit(*s); ++s)
    {
        const uint64_t digit = static_cast<uint64_t>(*s - '0');
        if (big_whole >= 0.0)
        {
            big_whole = big_whole * 10.0 + static_cast<double>(digit);
        }
        else if (whole > (UINT64_MAX - digit) / 10)
        {
            big_whole = static_cast<double>(whole) * 10.0 + static_cast<double>(digit);
        }
        else
        {
            whole = whole * 10 + digit;
        }
    }
    double number = big_whole >= 0.0 ? big_whole : static_cast<double>(whole);

    if (*s == '.')
    {
        ++s;
        number += static_cast<double>(read_decimal_fraction(s)) / 2305843009213693952.0; // 2^61
    }

    if (*s == 'e')
    {
        ++s;
        uint64_t exponent = 0;
        bool negative_exponent = false;
        s = parseIntegerToken(s, &exponent, &negative_exponent, 64, ENCODING_DECIMAL);
        if (!s)
        {
            return nullptr;
        }
        // Anything past a few hundred is already infinity or zero.
        const double power = static_cast<double>(std::min<uint64_t>(exponent, 100000));
        number *= std::pow(10.0, negative_exponent ? -power : power);
    }

    if (s == base)
    {
        return nullptr;
    }
    *dest = number * sign;
    return s;
}

// ---- Setters ----

void XeXMLNode::setBoolValue(uint32_t n, const bool* values)
{
    if (n == 0)
    {
        return;
    }
    std::string text;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (i > 0)
        {
            text.push_back(' ');
        }
        text += values[i] ? "true" : "false";
    }
    mValue = text;
    mType = TYPE_BOOLEAN;
    mEncoding = ENCODING_DEFAULT;
    mLength = n;
}

// decimal() gives the text for the default and decimal encodings; hex text
// holds the values' bit patterns, and an unknown encoding leaves no text.
template <class T, class Decimal>
void XeXMLNode::setNumbers(uint32_t n, const T* values, Encoding encoding, ValueType type, Decimal decimal)
{
    if (n == 0)
    {
        return;
    }
    if (encoding == ENCODING_DEFAULT || encoding == ENCODING_DECIMAL)
    {
        mValue = decimal();
    }
    else if (encoding == ENCODING_HEX)
    {
        mValue = format_hex(n, values);
    }
    else
    {
        mValue.clear();
    }
    mType = type;
    mEncoding = encoding;
    mLength = n;
    mPrecision = sizeof(T) * 8;
}

void XeXMLNode::setIntValue(uint32_t n, const int32_t* values, Encoding encoding)
{
    setNumbers(n, values, encoding, TYPE_INTEGER, [&] { return format_decimal(n, values, "%d"); });
}

void XeXMLNode::setUnsignedValue(uint32_t n, const uint32_t* values, Encoding encoding)
{
    setNumbers(n, values, encoding, TYPE_INTEGER, [&] { return format_decimal(n, values, "%u"); });
}

void XeXMLNode::setUnsignedValue(uint32_t n, const uint64_t* values, Encoding encoding)
{
    setNumbers(n, values, encoding, TYPE_INTEGER, [&] {
        const std::vector<unsigned long long> wide(values, values + n);
        return format_decimal(n, wide.data(), "%llu");
    });
}

void XeXMLNode::setFloatValue(uint32_t n, const float* values, Encoding encoding, uint32_t precision)
{
    setNumbers(n, values, encoding, TYPE_FLOAT, [&] {
        const std::vector<double> wide(values, values + n);
        return format_reals(n, wide.data(), precision);
    });
}

void XeXMLNode::setDoubleValue(uint32_t n, const double* values, Encoding encoding, uint32_t precision)
{
    setNumbers(n, values, encoding, TYPE_FLOAT, [&] { return format_reals(n, values, precision); });
}

void XeXMLNode::setStringValue(uint32_t n, const std::string* values)
{
    if (n == 0)
    {
        return;
    }
    std::string text;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (i > 0)
        {
            text.push_back(' ');
        }
        text += values[i];
    }
    mValue = text;
    mType = TYPE_STRING;
    mEncoding = ENCODING_DEFAULT;
    mLength = n;
}
