#include "xeregex.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class XeRegex : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        mCapture->setMultiLine(true);
    }

    std::vector<std::string> warnings() const
    {
        std::vector<std::string> out;
        for (const auto& [level, text] : mCapture->mRecords)
        {
            if (level == XeError::LEVEL_WARN)
            {
                out.push_back(messageOf(text));
            }
        }
        return out;
    }
};

// Nested unbounded repeats on a text that almost matches: the engine gives up
// with a run-time error instead of backtracking for ever.
const boost::regex& runawayExpression()
{
    static const boost::regex expression("(\\w+\\s?)*$x");
    return expression;
}
const std::string RUNAWAY_TEXT(40, 'a');

TEST_F(XeRegex, MatchIsWholeTextAndFillsTheGroups)
{
    const boost::regex expression("(\\w+)@(\\w+)\\.com");
    boost::smatch match;
    const std::string address = "joe@example.com";
    const std::string sentence = "mail joe@example.com now";
    ASSERT_TRUE(xe_regex_match(address, match, expression));
    ASSERT_EQ(match.size(), 3u);
    EXPECT_EQ(match[0], "joe@example.com");
    EXPECT_EQ(match[1], "joe");
    EXPECT_EQ(match[2], "example");

    EXPECT_FALSE(xe_regex_match(sentence, match, expression));
    EXPECT_TRUE(xe_regex_search(sentence, match, expression));
    EXPECT_EQ(match[1], "joe");

    // A C string is read up to its first null.
    boost::cmatch cmatch;
    EXPECT_TRUE(xe_regex_match("joe@example.com\0trailing", cmatch, expression));
    EXPECT_TRUE(xe_regex_match("a1", boost::regex("[a-z][0-9]")));
    EXPECT_FALSE(xe_regex_search(std::string("no digits"), boost::regex("[0-9]")));
    EXPECT_TRUE(warnings().empty());
}

TEST_F(XeRegex, RunawayMatchingLogsAndCountsAsNoMatch)
{
    boost::smatch match;
    EXPECT_FALSE(xe_regex_match(RUNAWAY_TEXT, match, runawayExpression()));
    EXPECT_FALSE(xe_regex_search(RUNAWAY_TEXT, runawayExpression()));
    const auto logged = warnings();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].rfind("error matching with '(\\w+\\s?)*$x': ", 0), 0u) << logged[0];
    EXPECT_TRUE(logged[0].ends_with(":\n'" + RUNAWAY_TEXT + "'")) << logged[0];
    EXPECT_EQ(logged[1].rfind("error searching with '(\\w+\\s?)*$x': ", 0), 0u) << logged[1];
}

TEST_F(XeRegex, ExpressionThatDidNotCompileLogsAndReturnsFalse)
{
    // Compiled without exceptions, a bad pattern leaves an unusable expression.
    const boost::regex bad("([a-z", boost::regex::no_except);
    ASSERT_NE(bad.status(), 0);
    boost::smatch match;
    const std::string text = "abc";
    EXPECT_FALSE(xe_regex_match(text, match, bad));
    EXPECT_FALSE(xe_regex_search(text, match, bad));
    EXPECT_EQ(xe_regex_replace(text, bad, "x"), "regexfail");
    const auto logged = warnings();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].rfind("error matching with '", 0), 0u) << logged[0];
    EXPECT_EQ(logged[1].rfind("error searching with '", 0), 0u) << logged[1];
    EXPECT_EQ(logged[2].rfind("error replacing with '", 0), 0u) << logged[2];
    EXPECT_NE(logged[2].find(":\n'abc'"), std::string::npos) << logged[2];
}

TEST_F(XeRegex, ReplaceUsesPerlFormats)
{
    const struct
    {
        const char* text;
        const char* expression;
        const char* format;
        const char* expected;
    } cases[] = {
        {"Box 12 and Box 7", "Box (\\d+)", "Crate $1", "Crate 12 and Crate 7"},
        {"abc", "b", "[$&]", "a[b]c"},
        {"no match here", "xyz", "q", "no match here"},
        {"Object", "^(.*)$", "$1 copy", "Object copy"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(xe_regex_replace(c.text, boost::regex(c.expression), c.format), c.expected) << c.text;
    }
    EXPECT_EQ(xe_regex_replace(RUNAWAY_TEXT, runawayExpression(), "x"), "regexfail");
    ASSERT_EQ(warnings().size(), 1u);
}

} // namespace
