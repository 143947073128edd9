#pragma once

// Small shared string operations: case mapping, trimming, comparisons, number
// and boolean parsing, a quoting tokenizer, XML escaping and helpers for raw
// character data.

#include "xeunicode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace XeStringUtilBaseImpl
{
// Walks a character range for the quoting tokenizer. The plain reader takes
// every character literally.
template <class T>
class InString
{
public:
    using string_type = std::basic_string<T>;
    using const_iterator = typename string_type::const_iterator;

    InString(const_iterator b, const_iterator e) : mIter(b), mEnd(e) {}
    virtual ~InString() = default;

    bool done() const { return mIter == mEnd; }
    const_iterator position() const { return mIter; }

    // True when the current character is made literal by an escape.
    virtual bool isEscaped() const { return false; }
    // Returns the current character and moves on. Must not be called at the end.
    virtual T takeChar() { return *mIter++; }
    virtual bool atChar(T c) const { return !done() && !isEscaped() && *mIter == c; }
    virtual bool atOneOf(const string_type& set) const
    {
        return !done() && !isEscaped() && set.find(*mIter) != string_type::npos;
    }
    // Appends everything from 'from' up to the next 'delim' to out and moves
    // past the delimiter. Without a delimiter, false and nothing changes.
    virtual bool collectTo(string_type& out, const_iterator from, T delim);

protected:
    const_iterator mIter;
    const_iterator mEnd;
};

// The escaping reader: an escape character followed by another character makes
// that character literal, and the escape itself is dropped.
template <class T>
class InEscString : public InString<T>
{
public:
    using typename InString<T>::string_type;
    using typename InString<T>::const_iterator;

    InEscString(const_iterator b, const_iterator e, const string_type& escapes)
        : InString<T>(b, e), mEscapes(escapes)
    {
        updateEscaped();
    }

    bool isEscaped() const override { return mIsEsc; }
    T takeChar() override;
    bool collectTo(string_type& out, const_iterator from, T delim) override;

private:
    void updateEscaped();

    string_type mEscapes;
    bool mIsEsc = false;
};
} // namespace XeStringUtilBaseImpl

// Static string operations over a character type. XeStringUtil works on bytes of
// UTF-8 text, XeWStringUtil on 32-bit code points. The operations marked
// "narrow" exist for char only.
template <class T>
class XeStringUtilBase
{
public:
    using string_type = std::basic_string<T>;

    XeStringUtilBase() = delete;

    // In place: every element by its lower-case mapping.
    static void toLower(string_type& string);
    // In place, narrow: every byte by its upper-case mapping.
    static void toUpper(string_type& string);
    // In place: drops leading and trailing white space.
    static void trim(string_type& string);

    // Narrow: locale-aware comparison of upper-cased copies; <0, 0 or >0.
    static int compareInsensitive(const string_type& lhs, const string_type& rhs);
    // Narrow: dictionary order with runs of digits compared by value; when the
    // texts differ only in case, the first upper-case position sorts first.
    static int compareDictionary(const string_type& a, const string_type& b);

    // Narrow parsers of a trimmed copy. Trailing text after the value is
    // ignored. On failure the output is left untouched.
    static bool parseS32(const string_type& string, std::int32_t& value);
    static bool parseF64(const string_type& string, double& value);
    static bool parseF32(const string_type& string, float& value);
    // Accepts exactly 1/T/t/TRUE/true/True and 0/F/f/FALSE/false/False.
    static bool parseBool(const string_type& string, bool& value);

    // Narrow: splits text into tokens. Drop delimiters separate tokens and
    // vanish; each keep delimiter is a token of its own; a quoted part keeps
    // its delimiters and loses its quotes (an unmatched quote is an ordinary
    // character); with escapes, an escape character makes the next one literal.
    static void splitQuotedTokens(const string_type& text, std::vector<string_type>& tokens,
                                  const string_type& drop_delims, const string_type& keep_delims,
                                  const string_type& quotes, const string_type& escapes);
};

using XeStringUtil = XeStringUtilBase<char>;
using XeWStringUtil = XeStringUtilBase<XeWString::value_type>;

// Text with "&", "<" and ">" replaced by their entities; with also_quotes also
// the double quote and the apostrophe.
std::string xml_escape(const std::string& text, bool also_quotes = false);
// The reverse of xml_escape.
std::string xml_unescape(const std::string& text, bool also_quotes = false);

// In place: every byte below 0x20 becomes the replacement.
void replace_control_chars(std::string& string, char replacement);
// In place: every byte below 0x20 or from 0x80 up becomes the replacement.
void replace_non_ascii_and_control(std::string& string, char replacement);
// A copy without carriage returns.
std::string remove_carriage_returns(const std::string& text);

// Copy of a zero-terminated text; null gives "".
std::string string_from_cstr(const char* text);
// Copy of length bytes; null or a length below 1 gives "".
std::string string_from_chars(const char* text, int length);

// Lower-case mapping of the low byte of c.
int to_lower_char(int c);
// 0-9 for digits, 10-15 for a-f and A-F, 0 for anything else.
int hex_digit_value(char c);
bool is_hex_digit(char c);

// Reads the whole file, byte for byte, into out. When the file cannot be
// opened, logs it, leaves out unchanged and returns false.
bool _read_file_into_string(std::string& out, const std::string& filename);

// The value of an environment variable (UTF-8 name) as UTF-16 units; no value
// when the variable is not set or empty.
std::optional<XeUTF16String> xestring_getoptenv(const std::string& name);

// ---------------------------------------------------------------------------
// Template definitions.

// The narrow forms live in xestringutil.cpp.
template <> void XeStringUtilBase<char>::toLower(std::string& string);
template <> void XeStringUtilBase<char>::toUpper(std::string& string);
template <> void XeStringUtilBase<char>::trim(std::string& string);
template <> int XeStringUtilBase<char>::compareInsensitive(const std::string& lhs,
                                                           const std::string& rhs);
template <> int XeStringUtilBase<char>::compareDictionary(const std::string& a,
                                                          const std::string& b);
template <> bool XeStringUtilBase<char>::parseS32(const std::string& string, std::int32_t& value);
template <> bool XeStringUtilBase<char>::parseF64(const std::string& string, double& value);
template <> bool XeStringUtilBase<char>::parseF32(const std::string& string, float& value);
template <> bool XeStringUtilBase<char>::parseBool(const std::string& string, bool& value);
template <>
void XeStringUtilBase<char>::splitQuotedTokens(const std::string& text,
                                               std::vector<std::string>& tokens,
                                               const std::string& drop_delims,
                                               const std::string& keep_delims,
                                               const std::string& quotes,
                                               const std::string& escapes);

namespace XeStringUtilBaseImpl
{
// The platform's wide classification is meant for 16-bit values: code points
// above U+FFFF are never white space and have no case mapping.
bool code_point_is_space(std::uint32_t c);
std::uint32_t code_point_to_lower(std::uint32_t c);

template <class T>
bool InString<T>::collectTo(string_type& out, const_iterator from, T delim)
{
    const_iterator found = from;
    while (found != mEnd && *found != delim)
    {
        ++found;
    }
    if (found == mEnd)
    {
        return false;
    }
    out.append(from, found);
    mIter = found + 1;
    return true;
}

template <class T>
void InEscString<T>::updateEscaped()
{
    mIsEsc = !this->done() && mEscapes.find(*this->mIter) != string_type::npos &&
             (this->mIter + 1) != this->mEnd;
}

template <class T>
T InEscString<T>::takeChar()
{
    if (mIsEsc)
    {
        ++this->mIter;
    }
    T c = *this->mIter++;
    updateEscaped();
    return c;
}

template <class T>
bool InEscString<T>::collectTo(string_type& out, const_iterator from, T delim)
{
    const const_iterator saved_iter = this->mIter;
    const bool saved_esc = mIsEsc;
    this->mIter = from;
    updateEscaped();
    string_type taken;
    while (!this->done() && !this->atChar(delim))
    {
        taken.push_back(takeChar());
    }
    if (this->done())
    {
        this->mIter = saved_iter;
        mIsEsc = saved_esc;
        return false;
    }
    out.append(taken);
    takeChar(); // the closing delimiter
    return true;
}
} // namespace XeStringUtilBaseImpl

template <class T>
void XeStringUtilBase<T>::toLower(string_type& string)
{
    for (T& c : string)
    {
        c = static_cast<T>(XeStringUtilBaseImpl::code_point_to_lower(static_cast<std::uint32_t>(c)));
    }
}

template <class T>
void XeStringUtilBase<T>::trim(string_type& string)
{
    using XeStringUtilBaseImpl::code_point_is_space;
    std::size_t begin = 0;
    while (begin < string.size() && code_point_is_space(static_cast<std::uint32_t>(string[begin])))
    {
        ++begin;
    }
    std::size_t end = string.size();
    while (end > begin && code_point_is_space(static_cast<std::uint32_t>(string[end - 1])))
    {
        --end;
    }
    string = string.substr(begin, end - begin);
}
