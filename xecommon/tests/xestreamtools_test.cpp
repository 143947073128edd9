#include "xestreamtools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace
{
// A source that hands out a few chars per refill, the way a pipe or socket
// does. Its segments are separated by one end-of-file report each (a pause in
// the data that a reader can clear and read past); after the last segment it
// either ends or, when told to, breaks (istream turns the throw into badbit).
class TrickleBuf : public std::streambuf
{
public:
    TrickleBuf(std::vector<std::string> segments, size_t chunk, bool breaks_at_end = false)
        : mSegments(std::move(segments)), mChunk(chunk), mBreaksAtEnd(breaks_at_end)
    {
    }

protected:
    int_type underflow() override
    {
        if (mSegment < mSegments.size() && mPos >= mSegments[mSegment].size())
        {
            ++mSegment; // report the pause once, then go on with the next segment
            mPos = 0;
            return traits_type::eof();
        }
        if (mSegment >= mSegments.size())
        {
            if (mBreaksAtEnd)
            {
                throw std::ios_base::failure("source broke");
            }
            return traits_type::eof();
        }
        std::string& data = mSegments[mSegment];
        const size_t n = std::min(mChunk, data.size() - mPos);
        setg(data.data() + mPos, data.data() + mPos, data.data() + mPos + n);
        mPos += n;
        return traits_type::to_int_type(*gptr());
    }

private:
    std::vector<std::string> mSegments;
    size_t mChunk;
    bool mBreaksAtEnd;
    size_t mSegment = 0;
    size_t mPos = 0;
};
} // namespace

TEST(StreamExpectText, MatchesOrFailsCharByChar)
{
    struct Case
    {
        const char* data;
        const char* expected;
        bool ok;
        const char* rest; // what is left after the call
    };
    const Case cases[] = {
        {"{\nvalue", "{\n", true, "value"},
        {" {\n", "{\n", false, "{\n"}, // no white space is skipped; the blank is consumed
        {"abXd", "abc", false, "d"},   // the mismatching char is consumed too
        {"ab", "abc", false, ""},      // ends early
        {"", "a", false, ""},
        {"abc", "", true, "abc"},
    };
    for (const Case& c : cases)
    {
        std::istringstream in(c.data);
        EXPECT_EQ(&streamExpectText(in, c.expected), &in);
        EXPECT_EQ(!in.fail(), c.ok) << c.data << " / " << c.expected;
        in.clear();
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rest, c.rest) << c.data << " / " << c.expected;
    }
}

TEST(StreamExpectText, ChainsBetweenExtractions)
{
    std::istringstream in("Marrow text version 2\n{\n");
    std::string word;
    int version = 0;
    in >> word;
    streamExpectText(in, " text version ") >> version >> std::ws;
    streamExpectText(in, "{\n");
    EXPECT_TRUE(in.good() || in.eof());
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(version, 2);
}

TEST(ReadFully, ReturnsWhatTheStreamHolds)
{
    struct Case
    {
        std::string data;
        int64_t requested;
        int64_t expected;
    };
    const Case cases[] = {
        {"abcd", 10, 4}, {"abcdefghijkl", 10, 10}, {"abcd", 0, 0}, {"", 10, 0}, {"abcd", -3, 0},
    };
    for (const Case& c : cases)
    {
        std::istringstream in(c.data);
        char buf[16] = {};
        EXPECT_EQ(readFully(in, buf, c.requested), c.expected) << c.data << " / " << c.requested;
        EXPECT_EQ(std::string(buf, static_cast<size_t>(c.expected)),
                  c.data.substr(0, static_cast<size_t>(c.expected)));
    }

    std::istringstream shortStream("abcd");
    char buf[10];
    readFully(shortStream, buf, 10);
    EXPECT_TRUE(shortStream.eof());
    EXPECT_TRUE(shortStream.fail()); // callers test this to see the data ended early
}

TEST(ReadFully, ReadsOnPastRecoverableFailures)
{
    TrickleBuf source({std::string(300, 'x'), std::string(500, 'y'), std::string(400, 'z')}, 7);
    std::istream in(&source);
    std::string buf(1000, '\0');
    EXPECT_EQ(readFully(in, buf.data(), 1000), 1000);
    EXPECT_EQ(buf, std::string(300, 'x') + std::string(500, 'y') + std::string(200, 'z'));
    EXPECT_TRUE(in.good()); // a complete read leaves the last read's state
}

TEST(ReadFully, StopsOnABrokenStream)
{
    TrickleBuf source({"abc", "de"}, 2, true);
    std::istream in(&source);
    char buf[8] = {};
    EXPECT_EQ(readFully(in, buf, 8), 5);
    EXPECT_TRUE(in.bad());
    EXPECT_EQ(std::string(buf, 5), "abcde");
}
