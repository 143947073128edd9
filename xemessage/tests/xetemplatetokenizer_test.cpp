#include "xetemplatetokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

TEST(TemplateTokenizer, CommentsSlashesAndBracesAsTokens)
{
    // Comments and words after a word starting with "/" vanish; "a/b" is one
    // word; "{Name" is one word and does not open a definition, so the parser
    // finds no message and stops at it.
    const std::string text = "// a comment line\n"
                             "version 2.0 /stop here { not a token }\n"
                             "\t{  M\tHigh 1 NotTrusted Unencoded a/b }\n";
    XeTemplateTokenizer tokens(text);
    std::vector<std::string> words;
    std::vector<std::uint32_t> lines;
    while (!tokens.wantEOF())
    {
        words.push_back(tokens.next());
        lines.push_back(tokens.line());
    }
    EXPECT_EQ(words, (std::vector<std::string>{"version", "2.0", "{", "M", "High", "1",
                                               "NotTrusted", "Unencoded", "a/b", "}"}));
    EXPECT_EQ(lines, (std::vector<std::uint32_t>{2, 2, 3, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_TRUE(tokens.atEOF());
    EXPECT_EQ(tokens.line(), 0u);

    XeTemplateTokenizer want_tokens("version 2.0");
    EXPECT_FALSE(want_tokens.want("Version"));
    EXPECT_TRUE(want_tokens.want("version"));
    EXPECT_FALSE(want_tokens.want("2"));
    EXPECT_EQ(want_tokens.next(), "2.0");
    EXPECT_FALSE(want_tokens.want("2.0"));
    EXPECT_TRUE(want_tokens.atEOF());
}
