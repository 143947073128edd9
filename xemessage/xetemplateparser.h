#pragma once

// Turns the tokens of a message template file into its version number and
// its templates in file order. Every grammar error is fatal: the file ships
// with the program, so an error in it is a programming error.

#include <cstdint>
#include <string>
#include <vector>

class XeMessageBlock;
class XeMessageTemplate;
class XeMessageVariable;
class XeTemplateTokenizer;

// Matches a token against a pattern of class letters: "a" letter or digit,
// "c" letter, "f" letter or "_", "v" letter, digit or "_", "s" digit or "-",
// "d" digit; a "*" repeats the previous class to the end of the token.
bool b_check_token(const char* token, const char* regexp);
// One or more decimal digits; otherwise warns.
bool b_positive_integer_ok(const char* token);
// A letter or "_" followed by letters, digits and "_"; otherwise warns.
bool b_variable_ok(const char* token);

class XeTemplateParser
{
public:
    using message_list_t = std::vector<XeMessageTemplate*>;

    // Parses the whole file. The templates are handed over through the
    // iteration below; whoever takes them owns them.
    explicit XeTemplateParser(XeTemplateTokenizer& tokens);

    float getVersion() const { return mVersion; }

    message_list_t::const_iterator getMessagesBegin() const { return mMessages.begin(); }
    message_list_t::const_iterator getMessagesEnd() const { return mMessages.end(); }

    // Each returns a new object, or null when the next token is not "{".
    XeMessageTemplate* parseMessage(XeTemplateTokenizer& tokens);
    XeMessageBlock* parseBlock(XeTemplateTokenizer& tokens);
    XeMessageVariable* parseVariable(XeTemplateTokenizer& tokens);

private:
    float mVersion = 0.f;
    message_list_t mMessages;
};
