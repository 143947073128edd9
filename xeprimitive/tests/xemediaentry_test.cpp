#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xelogcapture.h"
#include "xemediaentry.h"
#include "xesd.h"

namespace
{
XeSD whitelistOf(std::size_t count, std::size_t length)
{
    XeSD list = XeSD::newArray();
    for (std::size_t i = 0; i < count; ++i)
    {
        list.pushBack(std::string(length, 'a'));
    }
    return list;
}

XeMediaEntry customEntry()
{
    XeSD sd = XeSD::newMap();
    sd["alt_image_enable"] = true;
    sd["controls"] = 1;
    sd["current_url"] = "http://example.test/now";
    sd["home_url"] = "http://example.test/";
    sd["auto_loop"] = true;
    sd["auto_play"] = true;
    sd["auto_scale"] = true;
    sd["auto_zoom"] = true;
    sd["first_click_interact"] = true;
    sd["width_pixels"] = 1024;
    sd["height_pixels"] = 768;
    sd["whitelist_enable"] = true;
    sd["whitelist"].pushBack("*.example.test");
    sd["whitelist"].pushBack("other.test/docs/*");
    sd["perms_interact"] = 1;
    sd["perms_control"] = 2;
    XeMediaEntry entry;
    EXPECT_TRUE(entry.readSD(sd));
    return entry;
}
} // namespace

TEST(MediaEntryForm, FieldsRoundTripAndCopiesKeepTheirOwnIdentity)
{
    const XeMediaEntry defaults;
    EXPECT_EQ(defaults.getPermsInteract(), 7);
    EXPECT_EQ(defaults.getPermsControl(), 7);
    const XeSD none = defaults.toSD();
    EXPECT_FALSE(none.hasKey("whitelist"));
    EXPECT_EQ(none.size(), 14u);

    const XeMediaEntry custom = customEntry();
    EXPECT_NE(custom, defaults);
    XeMediaEntry back;
    EXPECT_TRUE(back.readSD(custom.toSD()));
    EXPECT_EQ(back, custom);
    EXPECT_EQ(back.getWhiteList(), (std::vector<std::string>{"*.example.test", "other.test/docs/*"}));

    // Writing into a map replaces an old whitelist, or drops it.
    XeSD target = XeSD::newMap();
    target["whitelist"].pushBack("stale");
    target["other"] = 5;
    defaults.toSD(target);
    EXPECT_FALSE(target.hasKey("whitelist"));
    EXPECT_EQ(target.at("other").toInteger(), 5);

    const XeUUID id = custom.mediaId();
    EXPECT_TRUE(id.isNonZero());
    EXPECT_EQ(custom.mediaId(), id);
    XeMediaEntry copy(custom);
    EXPECT_EQ(copy, custom);
    EXPECT_NE(copy.mediaId(), id);
    copy = custom;
    EXPECT_NE(copy.mediaId(), id);
}

TEST(MediaEntryForm, ValuesOutOfLimitsAreRefusedFieldByField)
{
    struct Case
    {
        const char* what;
        const char* key;
        XeSD value;
        bool accepted;
        std::function<bool(const XeMediaEntry&)> holds;
    };
    const std::string url1024(1024, 'u');
    const Case cases[] = {
        {"url of 1024", "current_url", XeSD(url1024), true,
         [&](const XeMediaEntry& e) { return e.getCurrentURL() == url1024; }},
        {"url of 1025", "current_url", XeSD(std::string(1025, 'u')), false,
         [](const XeMediaEntry& e) { return e.getCurrentURL() == "http://example.test/now"; }},
        {"home of 1025", "home_url", XeSD(std::string(1025, 'h')), false,
         [](const XeMediaEntry& e) { return e.getHomeURL() == "http://example.test/"; }},
        {"width 4096", "width_pixels", XeSD(4096), false,
         [](const XeMediaEntry& e) { return e.getWidthPixels() == 1024; }},
        {"width 67584 cut to 16 bits", "width_pixels", XeSD(67584), true,
         [](const XeMediaEntry& e) { return e.getWidthPixels() == 2048; }},
        {"height -1", "height_pixels", XeSD(-1), false,
         [](const XeMediaEntry& e) { return e.getHeightPixels() == 768; }},
        {"controls 2", "controls", XeSD(2), false,
         [](const XeMediaEntry& e) { return e.getControls() == XeMediaEntry::MINI; }},
        {"controls -1", "controls", XeSD(-1), false,
         [](const XeMediaEntry& e) { return e.getControls() == XeMediaEntry::MINI; }},
        {"controls 0", "controls", XeSD(0), true,
         [](const XeMediaEntry& e) { return e.getControls() == XeMediaEntry::STANDARD; }},
        {"perms masked", "perms_interact", XeSD(0xFE), true,
         [](const XeMediaEntry& e) { return e.getPermsInteract() == 6; }},
        {"64 entries", "whitelist", whitelistOf(64, 1), true,
         [](const XeMediaEntry& e) { return e.getWhiteList().size() == 64; }},
        {"65 entries", "whitelist", whitelistOf(65, 1), false,
         [](const XeMediaEntry& e) { return e.getWhiteList().size() == 2; }},
        // 32 entries of 31 bytes plus one each: exactly 1024.
        {"1024 bytes", "whitelist", whitelistOf(32, 31), true,
         [](const XeMediaEntry& e) { return e.getWhiteList().size() == 32; }},
        {"1025 bytes", "whitelist", [] {
             XeSD l = whitelistOf(31, 31);
             l.pushBack(std::string(32, 'b'));
             return l;
         }(), false, [](const XeMediaEntry& e) { return e.getWhiteList().size() == 2; }},
        {"whitelist not an array", "whitelist", XeSD("*.test"), false,
         [](const XeMediaEntry& e) { return e.getWhiteList().size() == 2; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XeMediaEntry entry = customEntry();
        XeSD merge = XeSD::newMap();
        merge[c.key] = c.value;
        merge["auto_loop"] = false; // other fields are still read
        EXPECT_EQ(entry.mergeSD(merge), c.accepted);
        EXPECT_TRUE(c.holds(entry));
        EXPECT_FALSE(entry.getAutoLoop());
        EXPECT_TRUE(entry.getAutoPlay()); // absent from the merge: kept
    }

    XeMediaEntry entry = customEntry();
    EXPECT_EQ(entry.setWhitelistSD(whitelistOf(65, 1)), XeMediaEntry::STATUS_OUT_OF_BOUNDS);
    EXPECT_EQ(entry.setWhitelistSD(XeSD(5)), XeMediaEntry::STATUS_BAD_VALUE);
    EXPECT_EQ(entry.setWhitelistSD(XeSD()), XeMediaEntry::STATUS_OK);
    EXPECT_TRUE(entry.getWhiteList().empty());

    // Reading a whole empty map resets everything, permissions to 0.
    EXPECT_TRUE(entry.readSD(XeSD::newMap()));
    EXPECT_EQ(entry.getPermsInteract(), 0);
    EXPECT_EQ(entry.getPermsControl(), 0);
    EXPECT_EQ(entry.getCurrentURL(), "");
    EXPECT_EQ(entry.getWidthPixels(), 0);
    EXPECT_FALSE(entry.getAltImageEnable());
}

TEST(MediaEntryWhitelist, PatternsAdmitSchemeAuthorityAndPath)
{
    struct Case
    {
        const char* pattern;
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"*.b.c", "http://a.b.c/page", true},
        {"*.b.c", "ftp://a.a.b.c/", true},
        {"*.b.c", "http://b.c/", false},
        {"*.b.c", "HTTP://a.b.c/", false}, // an upper-case scheme is not split
        {"*.B.C", "https://a.b.c/", true}, // matching ignores case
        {"b.c/docs/*", "http://b.c/docs/a", true},
        {"b.c/docs/*", "https://b.c/docs/z", true},
        {"b.c/docs/*", "http://b.c/other", false},
        {"a+b.c", "http://a+b.c/", true},
        {"a+b.c", "http://aab.c/", false},
        {"a.b.c", "http://aXb.c/", false}, // the period is literal
        {"(a|b).c", "http://a.c/", false},
        {"*", "http://anything.test/x?y", true},
        {"*", "mailto:someone", true},
        {"https://*.b.c", "http://a.b.c/", false},
        {"https://*.b.c", "https://a.b.c/deep/path", true},
        {"b.c", "http://b.c%2Eevil/", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeMediaEntry::urlMatchesList(c.url, {c.pattern}), c.allowed) << c.pattern << " " << c.url;
    }
    EXPECT_TRUE(XeMediaEntry::urlMatchesList("http://x.test/", {}));
    EXPECT_TRUE(XeMediaEntry::urlMatchesList("http://x.test/", {"y.test", "x.test"}));
    EXPECT_TRUE(XeMediaEntry::wildcardMatch("anything", ""));

    XeSD sd = XeSD::newMap();
    sd["whitelist_enable"] = true;
    XeMediaEntry entry;
    entry.mergeSD(sd);
    EXPECT_TRUE(entry.isUrlAllowed("http://x.test/")); // enabled but empty
    sd["whitelist"].pushBack("y.test");
    entry.mergeSD(sd);
    EXPECT_FALSE(entry.isUrlAllowed("http://x.test/"));
    sd["whitelist_enable"] = false;
    entry.mergeSD(sd);
    EXPECT_TRUE(entry.isUrlAllowed("http://x.test/"));
}

TEST(MediaEntryWhitelist, PatternsTheEngineCannotFinishCountAsNoMatch)
{
    ScopedLogCapture capture;
    std::string pattern;
    for (int i = 0; i < 24; ++i)
    {
        pattern += "*a";
    }
    pattern += "*b";
    const std::string url = "http://" + std::string(200, 'a') + "/";
    bool matched = true;
    EXPECT_NO_THROW(matched = XeMediaEntry::urlMatchesList(url, {pattern}));
    EXPECT_FALSE(matched);
    EXPECT_GE(capture.count(XeError::LEVEL_WARN), 1u);
}
