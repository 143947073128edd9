#pragma once

// Cuts the text of a message template file into words with their line
// numbers. Words are separated by spaces and tabs; a word starting with "/"
// ends its line (comments are written "//").

#include <cstdint>
#include <string>
#include <vector>

class XeTemplateTokenizer
{
public:
    explicit XeTemplateTokenizer(const std::string& contents);

    // Consumes the next token when it equals the word exactly; false (and
    // nothing consumed) otherwise or at the end.
    bool want(const std::string& token);
    // Consumes the current token (the first one on the first call).
    void inc();
    // Steps back one token.
    void dec();
    // The current token's text; fatal at the end.
    std::string get() const;
    // inc() then get(): the next token.
    std::string next();
    // The current token's line, 0 at the end.
    std::uint32_t line() const;
    bool atEOF() const { return mCurrent >= mTokens.size(); }
    // True when no token is left after the current one.
    bool wantEOF();
    // Fatal: names the current line and token, or the end of the file.
    [[noreturn]] void error(const std::string& message) const;

private:
    struct Token
    {
        std::string text;
        std::uint32_t line;
    };

    std::vector<Token> mTokens;
    std::size_t mCurrent = 0;
    bool mStarted = false;
};
