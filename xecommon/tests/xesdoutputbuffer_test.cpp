#include "xesdoutputbuffer.h"

#include "xeuuid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

namespace
{
// A locale that groups digits in threes and uses a comma for the point.
struct GroupingPunct : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

using Setup = std::function<void(std::ostream&)>;

struct StreamCase
{
    const char* name;
    Setup setup;
};

const StreamCase kStreams[] = {
    {"default", [](std::ostream&) {}},
    {"width on the first token", [](std::ostream& o) { o << std::setw(9) << std::setfill('*'); }},
    {"left adjusted width", [](std::ostream& o) { o << std::left << std::setw(7); }},
    {"sign and upper case", [](std::ostream& o) { o << std::showpos << std::uppercase; }},
    {"hex with base", [](std::ostream& o) { o << std::hex << std::showbase; }},
    {"fixed", [](std::ostream& o) { o << std::fixed << std::setprecision(2); }},
    {"scientific", [](std::ostream& o) { o << std::scientific; }},
    {"precision 25", [](std::ostream& o) { o.precision(25); }},
    {"precision 0", [](std::ostream& o) { o.precision(0); }},
    {"grouping locale", [](std::ostream& o) { o.imbue(std::locale(std::locale::classic(), new GroupingPunct)); }},
};
} // namespace

// Every token written through the buffer comes out as inserting it with `<<`
// (or put/write) would have written it, whatever the stream's state.
TEST(XeSDOutputBuffer, WritesWhatTheStreamWouldWrite)
{
    XeUUID id;
    for (std::size_t i = 0; i < XeUUID::UUID_BYTES; ++i)
    {
        id.mData[i] = static_cast<unsigned char>(i * 37 + 5);
    }
    for (const StreamCase& c : kStreams)
    {
        std::ostringstream expected;
        c.setup(expected);
        expected << "" << 'x' << -2147483647 << std::size_t(1234567) << 0.1 << 1e300 << -1.5e-300 << 100.0
                 << 123456789.125 << id << "    ";
        expected.write("raw", 3);
        expected.put('!');
        expected << 7;

        std::ostringstream actual;
        c.setup(actual);
        {
            XeSDOutputBuffer out(actual);
            out.spaces(0);
            out.text('x');
            out.number(-2147483647);
            out.number(std::size_t(1234567));
            out.real(0.1);
            out.real(1e300);
            out.real(-1.5e-300);
            out.real(100.0);
            out.real(123456789.125);
            out.uuid(id);
            out.spaces(4);
            out.write(nullptr, 0); // an empty binary has no storage
            out.write("raw", 3);
            out.put('!');
            out.number(7);
        }
        EXPECT_EQ(actual.str(), expected.str()) << c.name;
        EXPECT_EQ(actual.width(), expected.width()) << c.name;
    }
}

// Output longer than the buffer keeps its order across the writes that
// empty the buffer, also around tokens that go to the stream directly.
TEST(XeSDOutputBuffer, LongOutputKeepsItsOrderAcrossFlushes)
{
    for (const bool plain : {true, false})
    {
        std::ostringstream expected;
        std::ostringstream actual;
        if (!plain)
        {
            expected << std::showpos;
            actual << std::showpos;
        }
        {
            XeSDOutputBuffer out(actual);
            for (int i = 0; i < 50000; ++i)
            {
                out.text("<i>");
                out.number(i);
                expected << "<i>" << i;
            }
        }
        EXPECT_GT(actual.str().size(), 128u * 1024u);
        EXPECT_EQ(actual.str(), expected.str()) << plain;
    }
}
