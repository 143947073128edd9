#pragma once

// Helpers for the tests of the serialized forms: trees built in one
// expression, deep comparison of two trees, a parse of a text or byte string
// in one call, and the check of a parse that must fail.

#include "xelogcapture.h"
#include "xesd.h"
#include "xesdparser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <ios>
#include <iterator>
#include <sstream>
#include <streambuf>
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

// A read-only stream buffer that hands out its text a few bytes per refill,
// so that every read of a parser meets the end of the buffered bytes at
// every possible place.
class SDTrickleBuffer : public std::streambuf
{
public:
    SDTrickleBuffer(std::string text, std::size_t piece) : mText(std::move(text)), mPiece(piece) {}

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
        {
            return traits_type::to_int_type(*gptr());
        }
        if (mNext >= mText.size())
        {
            return traits_type::eof();
        }
        char* begin = mText.data() + mNext;
        const std::size_t count = std::min(mPiece, mText.size() - mNext);
        mNext += count;
        // Bytes already read stay behind the read position, so that they
        // can be put back as with a file or string buffer.
        setg(mText.data(), begin, begin + count);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string mText;
    std::size_t mPiece;
    std::size_t mNext = 0;
};

// The outcome of a parse and what it left of the stream.
struct SDStreamParse
{
    int32_t count;
    XeSD value;
    std::ios::iostate state;
    std::string rest;
};

// Parses the text once from a string stream and once from a buffer that
// hands out `piece` bytes per refill (0: the string stream only).
template <typename Parser>
SDStreamParse sd_parse_stream(const std::string& text, std::size_t piece, int64_t maxBytes = -1)
{
    SDTrickleBuffer trickle(text, piece);
    std::istringstream whole(text);
    std::istream trickled(&trickle);
    std::istream& in = piece == 0 ? static_cast<std::istream&>(whole) : trickled;
    Parser parser;
    SDStreamParse out{0, XeSD(), std::ios::goodbit, std::string()};
    out.count = parser.parse(in, out.value, maxBytes);
    out.state = in.rdstate();
    in.clear();
    out.rest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
}

// A tree with every kind, texts that need escapes, a long text and nesting.
inline XeSD sd_rich_tree()
{
    XeSD tree = sd_map({
        {"bool", XeSD(true)},
        {"int", XeSD(-2147483647 - 1)},
        {"real", XeSD(-1.2345678901234567e-300)},
        {"third", XeSD(1.0 / 3.0)},
        {"text", XeSD("quote ' dq \" back \\ tab \t line \n cr \r <&> bell \x07 \xC3\xA9")},
        {"long", XeSD(std::string(3000, 'x') + "'" + std::string(3000, 'y'))},
        {"binary", XeSD(sd_every_byte_binary())},
        {"undef", XeSD()},
        {"empty", XeSD("")},
    });
    tree["list"] = sd_array({XeSD(1), XeSD(2.5), sd_array({XeSD("deep")}), XeSD::newMap(), XeSD::newArray()});
    tree["nested"]["inner"]["x"] = XeSD(7);
    return tree;
}

// Reads each document from a string stream and again from buffers that hand
// out a few bytes per refill, and expects the same count, tree, stream state
// and unread rest every time.
template <typename Parser, typename Documents> void sd_expect_same_in_pieces(const Documents& documents)
{
    for (const std::string& text : documents)
    {
        const SDStreamParse reference = sd_parse_stream<Parser>(text, 0);
        ASSERT_GT(reference.count, 0);
        for (const std::size_t piece : {1u, 2u, 7u, 1000u})
        {
            const SDStreamParse parsed = sd_parse_stream<Parser>(text, piece);
            EXPECT_EQ(parsed.count, reference.count) << piece;
            EXPECT_TRUE(sd_same_tree(parsed.value, reference.value)) << piece;
            EXPECT_EQ(parsed.state, reference.state) << piece;
            EXPECT_EQ(parsed.rest, reference.rest) << piece;
        }
    }
}
