#include "xeuri.h"

#include "sdtestutil.h"
#include "xelogcapture.h"
#include "xesd.h"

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
        // No scheme before the colon: the text comes back whole.
        {":T", "", ":T", "", "", ""},
        {"::T", "", "::T", "", "", ""},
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

namespace
{
struct BuildCase
{
    const char* name;
    std::string base;
    XeSD path;
    std::string url;
    std::string escapedPath;
};

TEST(XeURIBuildHTTP, JoinsBaseAndPathComponents)
{
    const BuildCase cases[] = {
        {"host and port get http", "example.org:12043", sd_array({"cap", "a b"}),
         "http://example.org:12043/cap/a%20b", "/cap/a%20b"},
        {"short base", "h", XeSD(), "http://h", ""},
        {"slash inside an element stays one segment", "http://h", sd_array({"a/b", XeSD(7)}),
         "http://h/a%2Fb/7", "/a%2Fb/7"},
        {"string path keeps base path, drops empty pieces, keeps final slash",
         "https://h:1/base", XeSD("x//y/"), "https://h:1/base/x/y/", "/base/x/y/"},
        {"string path without trailing slash", "http://h", XeSD("/x"), "http://h/x", "/x"},
        {"undefined path leaves the base", "http://h/p", XeSD(), "http://h/p", "/p"},
    };
    for (const auto& c : cases)
    {
        const XeURI uri = XeURI::buildHTTP(c.base, c.path);
        EXPECT_EQ(uri.asString(), c.url) << c.name;
        EXPECT_EQ(uri.escapedPath(), c.escapedPath) << c.name;
        EXPECT_EQ(XeURI(uri.asString()).escapedPath(), c.escapedPath) << c.name;
    }
}

TEST(XeURIBuildHTTP, BaseQueryStaysInQueryFieldOnly)
{
    const XeURI uri = XeURI::buildHTTP("http://h/p?x=1", XeSD("q"));
    EXPECT_EQ(uri.asString(), "http://h/p/q");
    EXPECT_EQ(uri.escapedQuery(), "x=1");
}

TEST(XeURIBuildHTTP, WrongPathTypeWarnsAndKeepsBasePath)
{
    ScopedLogCapture log;
    const XeURI uri = XeURI::buildHTTP("http://h/base", XeSD(5));
    EXPECT_EQ(uri.asString(), "http://h/base");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                        "Valid path arguments to buildHTTP are array, string, or undef, "
                        "you passed type2"),
              1u);
}

TEST(XeURIBuildHTTP, AppendsQueryMap)
{
    XeSD query;
    query["k1"] = "v w";
    query["k2"] = XeSD();
    const XeURI uri = XeURI::buildHTTP("h:80", sd_array({"p"}), query);
    EXPECT_EQ(uri.asString(), "http://h:80/p?k1=v%20w&k2");
    EXPECT_EQ(uri.escapedQuery(), "k1=v%20w&k2");
    EXPECT_EQ(uri.query(), "k1=v w&k2");
    EXPECT_EQ(uri.escapedPath(), "/p");

    // No parameters: nothing appended, and no query left behind.
    const XeURI plain = XeURI::buildHTTP("http://h/p?old", XeSD(), XeSD::newMap());
    EXPECT_EQ(plain.asString(), "http://h/p");
    EXPECT_EQ(plain.escapedQuery(), "");
}

TEST(XeURIQueryString, FromMap)
{
    XeSD map;
    map["b"] = 2;
    map["a&=?"] = "x&y=z";
    map["t"] = true;
    EXPECT_EQ(XeURI::mapToQueryString(map), "?a%26%3D%3F=x%26y=z&b=2&t=true");
    EXPECT_EQ(XeURI::mapToQueryString(XeSD::newMap()), "");
    EXPECT_EQ(XeURI::mapToQueryString(XeSD("k=v")), "");
    EXPECT_EQ(XeURI::mapToQueryString(XeSD()), "");
}

TEST(XeURIQueryMap, SplitsAndUnescapes)
{
    for (const char* empty : {"", "&&", "&"})
    {
        const XeSD result = XeURI::queryMap(empty);
        EXPECT_TRUE(result.isArray()) << empty;
        EXPECT_EQ(result.size(), 0u) << empty;
    }

    XeSD lone = XeURI::queryMap("flag");
    ASSERT_TRUE(lone.isMap());
    EXPECT_TRUE(lone["flag"].isBoolean());
    EXPECT_TRUE(lone["flag"].toBoolean());

    XeSD mixed = XeURI::queryMap("a=%41&&b%20c=x=y&a=again&e=");
    ASSERT_TRUE(mixed.isMap());
    EXPECT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed["a"].stringRef(), "again");
    EXPECT_EQ(mixed["b c"].stringRef(), "x=y");
    EXPECT_TRUE(mixed["e"].isString());
    EXPECT_EQ(mixed["e"].stringRef(), "");

    EXPECT_EQ(XeURI("http://h/p?k=%41").queryMap()["k"].stringRef(), "A");
}

TEST(XeURIQueryMap, RoundTripsThroughQueryString)
{
    XeSD map;
    map["name"] = "a b&c=d/e";
    map["flag"] = XeSD();
    XeSD back = XeURI::queryMap(XeURI::mapToQueryString(map).substr(1));
    EXPECT_EQ(back["name"].stringRef(), "a b&c=d/e");
    EXPECT_TRUE(back["flag"].toBoolean());
}

TEST(XeURIPathArray, GivesEscapedSegments)
{
    const XeSD segments = XeURI("http://h//a%20b/c/?q=1").pathArray();
    ASSERT_TRUE(segments.isArray());
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments.at(0).stringRef(), "a%20b");
    EXPECT_EQ(segments.at(1).stringRef(), "c");

    EXPECT_TRUE(XeURI("http://h").pathArray().isUndefined());
    EXPECT_TRUE(XeURI("http://h/").pathArray().isUndefined());
}
} // namespace
