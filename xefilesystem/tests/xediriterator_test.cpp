#include "xediriterator.h"

#include "testdir.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
class DirIterator : public TestDirFixture
{
protected:
    void SetUp() override
    {
        TestDirFixture::SetUp();
        makeDir("d/sub");
        for (const char* name : {".hidden", "a", "abc", "foo.xml", "foo.xml.bak", "x.XML", "X.xml", "file1.txt",
                                 "file10.txt", "axb", "a.b", "alpha.txt", "beta.txt", "a,b", "x+y(1)"})
        {
            makeFile(std::string("d/") + name);
        }
    }

    std::set<std::string> list(const std::string& mask)
    {
        std::set<std::string> names;
        XeDirIterator iter(path("d"), mask);
        std::string name;
        while (iter.next(name))
        {
            EXPECT_TRUE(names.insert(name).second) << "returned twice: " << name;
        }
        EXPECT_EQ(name, "");
        return names;
    }
};

TEST_F(DirIterator, MasksMatchWholeNames)
{
    const std::set<std::string> all_visible = {"sub",        "a",        "abc",      "foo.xml",  "foo.xml.bak",
                                               "x.XML",      "X.xml",    "file1.txt", "file10.txt", "axb",
                                               "a.b",        "alpha.txt", "beta.txt", "a,b",      "x+y(1)"};
    struct
    {
        const char* mask;
        std::set<std::string> expected;
    } cases[] = {
        {"*", all_visible},
        {".*", {".hidden"}},
        {"*.xml", {"foo.xml", "X.xml"}},
        {"file?.txt", {"file1.txt"}},
        {"a.b", {"a.b"}},
        {"a*", {"a", "abc", "axb", "a.b", "alpha.txt", "a,b"}},
        {"{alpha,beta}.txt", {"alpha.txt", "beta.txt"}},
        {"a,b", {"a,b"}},
        {"[!a]*", {".hidden", "sub", "foo.xml", "foo.xml.bak", "x.XML", "X.xml", "file1.txt", "file10.txt",
                   "beta.txt", "x+y(1)"}},
        {"x+y(1)", {"x+y(1)"}},
        {"*.*", {"foo.xml", "foo.xml.bak", "x.XML", "X.xml", "file1.txt",
                 "file10.txt", "a.b", "alpha.txt", "beta.txt"}},
        {"nothing", {}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(list(c.mask), c.expected) << "mask " << c.mask;
    }
}

TEST(GlobToRegex, Translations)
{
    const std::pair<const char*, const char*> cases[] = {
        {"*.xml", "[^.].*\\.xml"},
        {"floater_*.xml", "floater_.*\\.xml"},
        {"chat-????" "-??" "-??.txt", "chat-....-..-..\\.txt"},
        {"{a,b}.txt", "(a|b)\\.txt"},
        {"[!a]*", "[^a].*"},
        {"a\\*", "a\\*"},
        {"$^|+()", "\\$\\^\\|\\+\\(\\)"},
        {"", ""},
    };
    for (const auto& [glob, regex] : cases)
    {
        bool ok = false;
        EXPECT_EQ(glob_to_regex(glob, &ok), regex) << glob;
        EXPECT_TRUE(ok) << glob;
    }
}

TEST_F(DirIterator, BraceMismatchLeavesTheIteratorInvalid)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a}b", "glob_to_regex: Closing brace without an equivalent opening brace: a}b"},
        {"{ab", "glob_to_regex: Unterminated brace expression: {ab"},
    };
    for (const auto& [mask, warning] : cases)
    {
        ScopedLogCapture log;
        bool ok = true;
        EXPECT_EQ(glob_to_regex(mask, &ok), "");
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, warning), 1u);

        XeDirIterator iter(path("d"), mask);
        std::string name = "stale";
        EXPECT_FALSE(iter.next(name));
        EXPECT_EQ(name, "");
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "The iterator is not correctly initialized."), 1u);
    }
}

TEST_F(DirIterator, BadExpressionAndBadPathAreWarnings)
{
    {
        ScopedLogCapture log;
        XeDirIterator iter(path("d"), "[abc");
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "\"[abc\" is not a valid regular expression: "), 1u);
        std::string name;
        EXPECT_FALSE(iter.next(name));
    }
    for (const std::string& dir : {path("d/a"), path("missing")})
    {
        ScopedLogCapture log;
        XeDirIterator iter(dir, "*");
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid path: \"" + dir + "\""), 1u);
        std::string name;
        EXPECT_FALSE(iter.next(name));
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "The iterator is not correctly initialized."), 1u);
    }
}

TEST_F(DirIterator, StaysAtTheEndQuietly)
{
    XeDirIterator iter(path("d"), "abc");
    std::string name;
    ASSERT_TRUE(iter.next(name));
    EXPECT_EQ(name, "abc");

    ScopedLogCapture log;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(iter.next(name));
        EXPECT_EQ(name, "");
    }
    EXPECT_EQ(log.size(), 0u);
}
} // namespace
