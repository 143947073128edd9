#include "xeuri.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct UnescapeCase
{
    std::string in;
    std::string out;
};

TEST(XeURIUnescape, DecodesAndToleratesMalformedEscapes)
{
    const UnescapeCase cases[] = {
        {"plain", "plain"},
        {"a%20b", "a b"},
        {"%2f%2F", "//"},
        {"%4G", std::string("\x40") + "G"},   // one digit, then a non-digit
        {"%G1", "%G1"},                       // not an escape at all
        {"%G", "%G"},
        {"ab%", "ab"},                        // trailing '%' dropped
        {"ab%4", "ab"},                       // trailing '%' and one digit dropped
        {"%00x", std::string("\0x", 2)},
        {"%%41", "%A"},
        {"%FF", "\xff"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(XeURI::unescape(c.in), c.out) << c.in;
    }
}

TEST(XeURIEscape, EscapesOutsideTheAllowedSetWithUpperCaseHex)
{
    EXPECT_EQ(XeURI::escape("a b/c~d"), "a%20b%2Fc~d");
    EXPECT_EQ(XeURI::escape("\xff\x01"), "%FF%01");
    EXPECT_EQ(XeURI::unreserved().size(), 66u);

    // Sorted and unsorted, short and long texts all give the same answer.
    const std::string allowed = "zyx-";
    const std::string shortText = "x?z";
    const std::string longText = "xyz-abc xyz-abc xyz-abc";
    EXPECT_EQ(XeURI::escape(shortText, allowed), "x%3Fz");
    EXPECT_EQ(XeURI::escape(longText, allowed),
              "xyz-%61%62%63%20xyz-%61%62%63%20xyz-%61%62%63");
    EXPECT_EQ(XeURI::escape(longText, "-xyz", true), XeURI::escape(longText, allowed));
}

TEST(XeURIEscape, NamedSetsKeepTheirOwnCharacters)
{
    EXPECT_EQ(XeURI::escapeHostAndPort("[::1]:80 x"), "%5B::1%5D:80%20x");
    EXPECT_EQ(XeURI::escapePathComponent("a/b@c;d"), "a%2Fb@c;d");
    EXPECT_EQ(XeURI::escapeQueryVariable("k=v&w"), "k%3Dv%26w");
    EXPECT_EQ(XeURI::escapeQueryValue("k=v&w"), "k=v%26w");
    EXPECT_EQ(XeURI::escapeUriData("a%20b c"), "a%20b%20c");
    EXPECT_EQ(XeURI::escapeUriPath("/a b\"c?d#e"), "/a%20b%22c?d#e");
    EXPECT_EQ(XeURI::escapeUriQuery("a=b&c d#e"), "a=b&c%20d%23e");
}

TEST(XeURIEscape, RoundTripsEveryByte)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
    {
        all += static_cast<char>(i);
    }
    EXPECT_EQ(XeURI::unescape(XeURI::escape(all)), all);
}

struct ParseCase
{
    std::string text;
    std::string scheme;
    std::string opaque;
    std::string authority;
    std::string path;
    std::string query;
};

TEST(XeURIParse, SplitsIntoFiveParts)
{
    const ParseCase cases[] = {
        {"http://host.com/a/b?x=1#f", "http", "//host.com/a/b?x=1#f", "host.com", "/a/b", "x=1#f"},
        {"https://host.com", "https", "//host.com", "host.com", "", ""},
        {"ftp://host?q/r", "ftp", "//host?q/r", "host", "", "q/r"},
        {"outervale://region/1/2/3", "outervale", "//region/1/2/3", "region", "/1/2/3", ""},
        {"x-grid-location-info://g/r", "x-grid-location-info", "//g/r", "g", "/r", ""},
        {"http://h/p#frag", "http", "//h/p#frag", "h", "/p#frag", ""},
        {"about:blank?x", "about", "blank?x", "", "blank", "x"},
        {"file:///tmp/x?y", "file", "///tmp/x?y", "", "", ""},
        {"HTTP://host/p", "HTTP", "//host/p", "", "", ""},
        {"http:host/p", "http", "host/p", "", "", ""},
        {"no-scheme-here", "", "no-scheme-here", "", "", ""},
        {"", "", "", "", "", ""},
    };
    for (const auto& c : cases)
    {
        const XeURI uri(c.text);
        EXPECT_EQ(uri.scheme(), c.scheme) << c.text;
        EXPECT_EQ(uri.escapedOpaque(), c.opaque) << c.text;
        EXPECT_EQ(uri.escapedAuthority(), c.authority) << c.text;
        EXPECT_EQ(uri.escapedPath(), c.path) << c.text;
        EXPECT_EQ(uri.escapedQuery(), c.query) << c.text;
        EXPECT_EQ(uri.asString(), c.text) << c.text;
    }
}

TEST(XeURIParse, UnescapesPartsOnRequest)
{
    const XeURI uri("http://us%20er:p%40ss@h%2Dx:8080/a%20b?q=%31");
    EXPECT_EQ(uri.authority(), "us er:p@ss@h-x:8080");
    EXPECT_EQ(uri.userName(), "us er");
    EXPECT_EQ(uri.password(), "p@ss");
    EXPECT_EQ(uri.hostName(), "h-x");
    EXPECT_EQ(uri.path(), "/a b");
    EXPECT_EQ(uri.query(), "q=1");
}

TEST(XeURIParse, SplitsTheAuthority)
{
    struct Case
    {
        std::string text, user, password, host;
    };
    const Case cases[] = {
        {"http://user:pw@host:99/", "user", "pw", "host"},
        {"http://user@host/", "user", "", "host"},
        {"http://host:99", "", "", "host"},
        {"http://a:b:c@host", "a", "b:c", "host"},
        {"http://[::1]:8080/x", "", "", "["},   // an IPv6 host is cut at its first ':'
        {"file://user:pw@host", "", "", ""},
    };
    for (const auto& c : cases)
    {
        const XeURI uri(c.text);
        EXPECT_EQ(uri.userName(), c.user) << c.text;
        EXPECT_EQ(uri.password(), c.password) << c.text;
        EXPECT_EQ(uri.hostName(), c.host) << c.text;
    }
}

TEST(XeURIParse, ComparesByText)
{
    EXPECT_FALSE(XeURI("http://a/b") != XeURI("http://a/b"));
    EXPECT_TRUE(XeURI("http://a/b") != XeURI("http://a/c"));
    EXPECT_EQ(XeURI().asString(), "");
}

TEST(XeURIEscapeWhole, EscapesEachPartWithItsOwnSet)
{
    const std::string b64 = "data:image/png;base64,iVBOR w0K+/=%";
    const std::pair<std::string, std::string> cases[] = {
        {b64, b64},
        {"data:text/plain,a%20b c\"", "data:text/plain,a%20b%20c%22"},
        {"data:nocomma here", "data:nocomma%20here"},
        {"http://h/a b?x=1 2&y=\"z\"#frag ment",
         "http://h/a%20b?x=1%202&y=%22z%22#frag%20ment"},
        {"http://h/a;b c", "http://h/a;b%20c"},
        {"http://h/p q", "http://h/p%20q"},
        {"http://h/p?q#f?g", "http://h/p?q#f?g"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
    {
        EXPECT_EQ(XeURI::escapeWholeURI(in), out) << in;
    }
}
} // namespace
