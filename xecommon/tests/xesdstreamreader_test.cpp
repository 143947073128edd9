#include "sdtestutil.h"

#include "xesd.h"
#include "xesdstreamreader.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ios>
#include <istream>
#include <locale>
#include <sstream>
#include <string>

namespace
{
// Runs the operations named by the letters of `ops` on the stream, through
// the reader or through the stream's own members, and logs each result and
// the stream state after it.
//   g get   p peek   b putback   r read 3   i >> int   d >> double
//   u >> id   w >> ws
std::string run_ops(std::istream& in, const std::string& ops, bool useReader)
{
    XeSDStreamReader reader(in);
    std::string log;
    char last = 'x';
    for (const char op : ops)
    {
        std::string result;
        switch (op)
        {
        case 'g':
        {
            const int c = useReader ? reader.get() : in.get();
            if (c != std::char_traits<char>::eof())
            {
                last = static_cast<char>(c);
            }
            result = std::to_string(c);
            break;
        }
        case 'p':
            result = std::to_string(useReader ? reader.peek() : in.peek());
            break;
        case 'b':
            if (useReader)
            {
                reader.putback(last);
            }
            else
            {
                in.putback(last);
            }
            break;
        case 'r':
        {
            char bytes[3] = {};
            const std::streamsize got = useReader ? reader.read(bytes, 3) : in.read(bytes, 3).gcount();
            result = std::string(bytes, static_cast<std::size_t>(got));
            break;
        }
        case 'i':
        {
            int32_t value = 12345;
            if (useReader)
            {
                reader.extract(value);
            }
            else
            {
                in >> value;
            }
            result = std::to_string(value);
            break;
        }
        case 'd':
        {
            double value = 12345.0;
            if (useReader)
            {
                reader.extract(value);
            }
            else
            {
                in >> value;
            }
            char text[64];
            std::snprintf(text, sizeof(text), "%a", value);
            result = text;
            break;
        }
        case 'u':
        {
            XeUUID value;
            if (useReader)
            {
                reader.extract(value);
            }
            else
            {
                in >> value;
            }
            result = value.asString();
            break;
        }
        case 'w':
            if (useReader)
            {
                reader.skipWhiteSpace();
            }
            else
            {
                in >> std::ws;
            }
            break;
        default:
            break;
        }
        log += std::string(1, op) + "=" + result + "/" + std::to_string(in.rdstate()) + " ";
    }
    return log;
}

struct OpsCase
{
    const char* input;
    const char* ops;
};

const OpsCase kOpsCases[] = {
    {"abc", "ggggpgp"},
    {"", "pgrp"},
    {"ab", "gbbgggbp"},
    {"abcdefg", "rrrr"},
    {"  42 -7 +3 2147483647 -2147483648", "iiiiii"},
    {"2147483648 -2147483649 99999999999999999999 x", "igigigig"},
    {"- 5 +x 007 0x1F", "igigiiggi"},
    {"1.5 -.25 +3e2 1e 1e+ .e5 5. 0.0e-0", "ddddgddgdd"},
    {"1e400 -1e400 1e-400 4.9e-324 00012.5000", "ddddd"},
    {"1.2.3 --1 e5 nan inf", "dgdgdggdgd"},
    {"\t\n 12345678901234567890123456789.125e-5", "d"},
    {"01234567-89ab-CDEF-0123-456789abcdef rest", "upw"},
    {"0123 4567-89ab-cdef-0123-456789abcdef", "u"},
    {"01234567-89ab-cdef-0123-45678", "u"},
    {"zz234567-89ab-cdef-0123-456789abcdef", "u"},
    {"   \n", "wpg"},
};
} // namespace

// Each call of the reader leaves the same results and stream state as the
// stream member it stands for, also when the bytes arrive a few at a time
// and when the stream's locale or flags send formatted reads to `>>`.
TEST(XeSDStreamReader, DoesWhatTheStreamMembersDo)
{
    struct Setup
    {
        const char* name;
        void (*apply)(std::istream&);
    };
    const Setup setups[] = {
        {"default", [](std::istream&) {}},
        {"hex", [](std::istream& in) { in >> std::hex; }},
        {"noskipws", [](std::istream& in) { in >> std::noskipws; }},
        {"other locale", [](std::istream& in) { in.imbue(std::locale(std::locale::classic(), new std::numpunct<char>)); }},
    };
    for (const OpsCase& c : kOpsCases)
    {
        for (const Setup& setup : setups)
        {
            for (const std::size_t piece : {0u, 1u, 3u})
            {
                SDTrickleBuffer readerBuffer(c.input, piece ? piece : 1000);
                SDTrickleBuffer streamBuffer(c.input, piece ? piece : 1000);
                std::istream viaReader(&readerBuffer);
                std::istream viaStream(&streamBuffer);
                setup.apply(viaReader);
                setup.apply(viaStream);
                EXPECT_EQ(run_ops(viaReader, c.ops, true), run_ops(viaStream, c.ops, false))
                    << c.input << " / " << setup.name << " / " << piece;
            }
        }
    }
}

// The text conversions agree with the String conversion and with XeUUID.
TEST(XeSDStreamReader, TextConversionsMatchTheValueConversions)
{
    for (const char* text : {"1.5", " 2", "2 ", "1e400", "1e-400", "-0", "+3", "abc", "", "  ", "0x10", "1e",
                             ".5", "5.", "1.2.3", "nan", "934.1000000000000227373675", "-1.5E+3", "1,5"})
    {
        double value = -99.0;
        ASSERT_TRUE(XeSDStreamReader::realFromText(text, value));
        const double expected = XeSD(text).toReal();
        EXPECT_TRUE(value == expected || (std::isnan(value) && std::isnan(expected))) << text;
        EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
    }
    for (const char* text : {"01234567-89ab-cdef-0123-456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF",
                             "01234567x89abxcdefx0123x456789abcdef", "0123456789ab-cdef-0123-456789abcdef",
                             "01234567-89ab-cdef-0123-456789abcdeg", ""})
    {
        XeUUID id;
        const bool fast = XeSDStreamReader::uuidFromText(text, id);
        XeUUID expected;
        const bool valid = expected.set(std::string(text), false) && *text;
        EXPECT_EQ(fast, valid) << text;
        if (fast)
        {
            EXPECT_EQ(id, expected) << text;
        }
    }
}
