#pragma once

// Helpers for the tests of the serialized forms: trees built in one
// expression, deep comparison of two trees, a parse of a text or byte string
// in one call, and the check of a parse that must fail.

#include "xelogcapture.h"
#include "xesd.h"
#include "xesdparser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

inline XeSD sd_array(std::initializer_list<XeSD> elements)
{
    XeSD array = XeSD::newArray();
    for (const XeSD& element : elements)
    {
        array.pushBack(element);
    }
    return array;
}

inline XeSD sd_map(std::initializer_list<std::pair<const char*, XeSD>> entries)
{
    XeSD map = XeSD::newMap();
    for (const auto& [key, value] : entries)
    {
        map[key] = value;
    }
    return map;
}

// Every byte value once, 0 to 255 in order, as text and as binary.
inline std::string sd_every_byte_string()
{
    std::string text;
    for (int b = 0; b < 256; ++b)
    {
        text += static_cast<char>(b);
    }
    return text;
}
inline XeSD::Binary sd_every_byte_binary()
{
    XeSD::Binary bytes;
    for (int b = 0; b < 256; ++b)
    {
        bytes.push_back(static_cast<uint8_t>(b));
    }
    return bytes;
}

inline bool sd_same_tree(const XeSD& a, const XeSD& b)
{
    if (a.type() != b.type())
    {
        return false;
    }
    switch (a.type())
    {
    case XeSD::TypeUndefined:
        return true;
    case XeSD::TypeBoolean:
        return a.toBoolean() == b.toBoolean();
    case XeSD::TypeInteger:
        return a.toInteger() == b.toInteger();
    case XeSD::TypeReal:
        // A NaN written and read back is still a NaN.
        return a.toReal() == b.toReal() || (std::isnan(a.toReal()) && std::isnan(b.toReal()));
    case XeSD::TypeString:
    case XeSD::TypeUUID:
    case XeSD::TypeDate:
    case XeSD::TypeURI:
        return a.toString() == b.toString();
    case XeSD::TypeBinary:
        return a.toBinary() == b.toBinary();
    case XeSD::TypeMap:
    {
        if (a.size() != b.size())
        {
            return false;
        }
        for (auto ia = a.mapBegin(), ib = b.mapBegin(); ia != a.mapEnd(); ++ia, ++ib)
        {
            if (ia->first != ib->first || !sd_same_tree(ia->second, ib->second))
            {
                return false;
            }
        }
        return true;
    }
    case XeSD::TypeArray:
    {
        if (a.size() != b.size())
        {
            return false;
        }
        for (auto ia = a.arrayBegin(), ib = b.arrayBegin(); ia != a.arrayEnd(); ++ia, ++ib)
        {
            if (!sd_same_tree(*ia, *ib))
            {
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

struct SDParsed
{
    int32_t count;
    XeSD value;
};

// Parses the text with a parser of the given form.
template <typename Parser>
SDParsed sd_parse(const std::string& text, int64_t maxBytes = -1, int32_t maxDepth = -1)
{
    Parser parser;
    std::istringstream in(text);
    SDParsed out{0, XeSD()};
    out.count = parser.parse(in, out.value, maxBytes, maxDepth);
    return out;
}

inline std::string sd_bytes(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
    {
        out += static_cast<char>(b);
    }
    return out;
}

// A failed parse answers -1 with an undefined value and logs the message
// once at info level; where the message is empty it logs nothing at info.
template <typename Parser>
void sd_expect_parse_failure(const std::string& input, const std::string& message,
                             const std::string& label)
{
    ScopedLogCapture log;
    const SDParsed p = sd_parse<Parser>(input);
    EXPECT_EQ(p.count, -1) << label;
    EXPECT_TRUE(p.value.isUndefined()) << label;
    if (message.empty())
    {
        EXPECT_EQ(log.count(XeError::LEVEL_INFO), 0u) << label;
    }
    else
    {
        EXPECT_EQ(log.count(XeError::LEVEL_INFO, message), 1u) << label;
    }
}
