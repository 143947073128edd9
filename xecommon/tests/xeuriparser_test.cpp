#include <gtest/gtest.h>

#include <string>

#include "xeuriparser.h"

namespace
{
struct NormalizeCase
{
    const char* input;
    bool ok;
    const char* normalized;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* fragment;
};

// The first typical sequence: construct, normalise, split.
const NormalizeCase kNormalizeCases[] = {
    // No scheme: one is lent for parsing and never shows.
    {"Example.com/path", true, "example.com/path", "", "example.com", "", "/path", "", ""},
    // Scheme and host lower-cased, path escapes kept until the split.
    {"HTTP://Ex.COM/%41", true, "http://ex.com/%41", "http", "ex.com", "", "/A", "", ""},
    {"https://Host.example:8443/a%20b?q=%7Bx%7D#frag%21", true,
     "https://host.example:8443/a%20b?q=%7Bx%7D#frag%21", "https", "host.example", "8443", "/a b",
     "q={x}", "frag!"},
    // Escapes in the host are normalised and decoded.
    {"http://%65xample.com/", true, "http://example.com/", "http", "example.com", "", "/", "", ""},
    // Two characters always get the temporary scheme.
    {"ab", true, "ab", "", "ab", "", "", "", ""},
    // User information: the host is what follows the at sign.
    {"word:user@host", true, "word:user@host", "", "host", "", "", "", ""},
    // A blank does not parse: the input comes back as given.
    {"not a url", false, "not a url", "", "", "", "", "", ""},
    {"ftp://bad host/", false, "ftp://bad host/", "", "", "", "", "", ""},
    {" ", false, " ", "", "", "", "", "", ""},
};
} // namespace

TEST(UriParser, NormalizeThenSplit)
{
    for (const NormalizeCase& c : kNormalizeCases)
    {
        SCOPED_TRACE(c.input);
        XeUriParser parser(c.input);
        EXPECT_EQ(parser.normalizeForm(), c.ok);
        EXPECT_EQ(parser.normalizedUri(), c.normalized);
        parser.splitParts();
        EXPECT_EQ(parser.scheme(), c.scheme);
        EXPECT_EQ(parser.host(), c.host);
        EXPECT_EQ(parser.port(), c.port);
        EXPECT_EQ(parser.path(), c.path);
        EXPECT_EQ(parser.query(), c.query);
        EXPECT_EQ(parser.fragment(), c.fragment);
    }
}

TEST(UriParser, ConstructionParsesWithTheLentSchemeInPlace)
{
    XeUriParser lent("Example.com/path");
    EXPECT_TRUE(lent.parse());
    EXPECT_EQ(lent.normalizedUri(), "http://Example.com/path");
    // Split without normalising: the host keeps its case, no scheme shows.
    lent.splitParts();
    EXPECT_EQ(lent.scheme(), "");
    EXPECT_EQ(lent.host(), "Example.com");

    XeUriParser own("Mailto://x");
    EXPECT_EQ(own.normalizedUri(), "Mailto://x");
    own.splitParts();
    EXPECT_EQ(own.scheme(), "Mailto");

    // Nothing but the lent scheme: the empty host of "http://".
    XeUriParser empty("");
    EXPECT_TRUE(empty.normalizeForm());
    EXPECT_EQ(empty.normalizedUri(), "");
}

TEST(UriParser, PartsStayEmptyUntilSplit)
{
    XeUriParser parser("https://host/p?q#f");
    EXPECT_EQ(parser.host(), "");
    EXPECT_EQ(parser.path(), "");
    std::string joined = "stale";
    parser.joinSchemeHost(joined, true);
    EXPECT_EQ(joined, "");
}

TEST(UriParser, JoinSchemeHost)
{
    struct Case
    {
        const char* input;
        bool withScheme;
        const char* joined;
    };
    const Case cases[] = {
        {"https://host/p", true, "https://host"},
        {"https://host/p", false, "host"},
        {"host/p", true, "host"}, // the lent scheme is never reported
        {"https://host:8080/p", true, "https://host"},
        {"no way", true, ""},
    };
    for (const Case& c : cases)
    {
        XeUriParser parser(c.input);
        if (parser.normalizeForm())
        {
            parser.splitParts();
        }
        std::string out = "stale";
        parser.joinSchemeHost(out, c.withScheme);
        EXPECT_EQ(out, c.joined) << c.input;
    }
}

TEST(UriParser, AFailedReparseForgetsTheOldUrl)
{
    // After normalising, the lent scheme is gone from the text, which then
    // no longer parses as an absolute URI; the stale URL must not be split.
    XeUriParser parser("example.com/path");
    ASSERT_TRUE(parser.normalizeForm());
    EXPECT_FALSE(parser.parse());
    parser.splitParts();
    EXPECT_EQ(parser.host(), "");
    EXPECT_EQ(parser.path(), "");
}
