#pragma once

// Small shared string operations: case mapping, trimming, comparisons, number
// and boolean parsing, a quoting tokenizer, XML escaping and helpers for raw
// character data.

#include "xeunicode.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class XeSD;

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

// The splitting loop over either reader: clears words and fills them from
// what the reader has left.
void splitWords(InString<char>& in, std::vector<std::string>& words,
                const std::string& drop_delims, const std::string& keep_delims,
                const std::string& quotes);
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
    // In place, narrow: removes every control byte (below 0x20) and every
    // byte of 0x80 and above, so that only printable ASCII is left.
    static void stripNonprintable(string_type& string);
    // In place: drops leading and trailing white space.
    static void trim(string_type& string);
    // In place: drops leading white space only.
    static void trimHead(string_type& string);
    // In place: replaces every occurrence of target, left to right, going on
    // after each inserted replacement (so a replacement that contains the
    // target is not replaced again). An empty target changes nothing.
    static void replaceAll(string_type& string, const string_type& target, const string_type& replacement);

    // Narrow: locale-aware comparison of upper-cased copies; <0, 0 or >0.
    static int compareInsensitive(const string_type& lhs, const string_type& rhs);
    // Narrow: dictionary order with runs of digits compared by value; when the
    // texts differ only in case, the first upper-case position sorts first.
    static int compareDictionary(const string_type& a, const string_type& b);

    // Narrow parsers of a trimmed copy. Trailing text after the value is
    // ignored. On failure the output is left untouched.
    static bool parseS32(const string_type& string, std::int32_t& value);
    // Stream extraction of an unsigned value: a leading minus sign wraps
    // ("-1" gives 4294967295), as the C library's strtoul does.
    static bool parseU32(const string_type& string, std::uint32_t& value);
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
    // The same tokenizer under the name the child-process command lines use.
    static void splitWords(const string_type& text, std::vector<string_type>& words,
                           const string_type& drop_delims, const string_type& keep_delims,
                           const string_type& quotes, const string_type& escapes)
    {
        splitQuotedTokens(text, words, drop_delims, keep_delims, quotes, escapes);
    }
    static std::vector<string_type> splitWords(const string_type& text,
                                               const string_type& drop_delims,
                                               const string_type& keep_delims,
                                               const string_type& quotes,
                                               const string_type& escapes)
    {
        std::vector<string_type> words;
        splitQuotedTokens(text, words, drop_delims, keep_delims, quotes, escapes);
        return words;
    }

    // Substitution formatting, narrow only. Templates carry bracketed keys:
    // "[KEY]", "[KEY,number,DECIMALS]" and "[TOKEN,datetime,ZONE]", where the
    // seconds of a datetime key come from the substitutions' own "datetime"
    // entry and ZONE is "utc", "local" or anything else for grid time.
    using format_map_t = std::map<string_type, string_type>;

    // Replaces the keys of the text in place and returns how many were
    // replaced. Keys that cannot be resolved stay as they were.
    static int format(string_type& text, const format_map_t& substitutions);
    // The same with an XeSD map; any other kind of value leaves the text as it
    // is and gives 0.
    static int format(string_type& text, const XeSD& substitutions);

    // The position of the next key's "[" at or after start (the innermost
    // bracket pair wins), or npos. The key's comma-separated tokens are
    // appended to tokens and start moves just past the "]".
    static std::size_t findSubstitution(const string_type& text, std::size_t& start,
                                        std::vector<string_type>& tokens);
    // Appends the trimmed tokens between runs of delimiter characters.
    static void splitTokens(const string_type& text, std::vector<string_type>& tokens,
                            const string_type& delimiters);
    // The entry for key, else for "[key]"; false, and replacement untouched,
    // when neither exists.
    static bool lookupSubstitution(string_type& replacement, const string_type& key,
                                   const format_map_t& substitutions);
    static bool lookupSubstitution(string_type& replacement, const string_type& key,
                                   const XeSD& substitutions);

    // Rewrites a number in the number locale: an integer when decimals is 0,
    // else fixed with that many decimals. Text that is no number is kept.
    static void formatNumber(string_type& number, string_type decimals);
    // One date token for seconds since 1970 UTC, shifted by the zone
    // parameter. False for a token the table does not know.
    static bool formatDateToken(string_type& replacement, const string_type& token,
                                const string_type& param, std::int32_t seconds);

    // Computes the local and grid time offsets and fills the date token
    // table; until it has run every date token is unknown.
    static void initDateTimeInfo(bool grid_daylight);
    // Localized names, separated by ":" (Sunday and January first). A list is
    // used only when it has exactly 7 weekdays or 12 months.
    static void setWeekdayNames(const string_type& names);
    static void setWeekdayShortNames(const string_type& names);
    static void setMonthNames(const string_type& names);
    static void setMonthShortNames(const string_type& names);
    // A template for the day of the month in which "[MDAY]" is the number.
    static void setDayFormat(const string_type& format);
    // The system locale name for numbers and date names; names that mark a
    // missing UI string are refused and the old name is kept.
    static void setLocale(const std::string& name);
    static std::string getLocale();

    // The AM and PM texts; when both are set they replace the system's.
    static inline string_type sAM;
    static inline string_type sPM;
};

using XeStringUtil = XeStringUtilBase<char>;
using XeWStringUtil = XeStringUtilBase<XeWString::value_type>;

// Text with "&", "<" and ">" replaced by their entities; with also_quotes also
// the double quote and the apostrophe.
std::string xml_escape(const std::string& text, bool also_quotes = false);
// The reverse of xml_escape.
std::string xml_unescape(const std::string& text, bool also_quotes = false);

// A count with two decimals and a "K", "M" or "B" suffix from a thousand, a
// million and a billion up: 1234567 gives "1.23M", 999 gives "999.00".
std::string format_count_short(double value);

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
template <> void XeStringUtilBase<char>::stripNonprintable(std::string& string);
template <> void XeStringUtilBase<char>::trim(std::string& string);
template <> void XeStringUtilBase<char>::trimHead(std::string& string);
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

// Substitution formatting lives in xestringformat.cpp.
template <> int XeStringUtilBase<char>::format(std::string& text, const format_map_t& substitutions);
template <> int XeStringUtilBase<char>::format(std::string& text, const XeSD& substitutions);
template <>
std::size_t XeStringUtilBase<char>::findSubstitution(const std::string& text, std::size_t& start,
                                                     std::vector<std::string>& tokens);
template <>
void XeStringUtilBase<char>::splitTokens(const std::string& text, std::vector<std::string>& tokens,
                                         const std::string& delimiters);
template <>
bool XeStringUtilBase<char>::lookupSubstitution(std::string& replacement, const std::string& key,
                                                const format_map_t& substitutions);
template <>
bool XeStringUtilBase<char>::lookupSubstitution(std::string& replacement, const std::string& key,
                                                const XeSD& substitutions);
template <> void XeStringUtilBase<char>::formatNumber(std::string& number, std::string decimals);
template <>
bool XeStringUtilBase<char>::formatDateToken(std::string& replacement, const std::string& token,
                                             const std::string& param, std::int32_t seconds);
template <> void XeStringUtilBase<char>::initDateTimeInfo(bool grid_daylight);
template <> void XeStringUtilBase<char>::setWeekdayNames(const std::string& names);
template <> void XeStringUtilBase<char>::setWeekdayShortNames(const std::string& names);
template <> void XeStringUtilBase<char>::setMonthNames(const std::string& names);
template <> void XeStringUtilBase<char>::setMonthShortNames(const std::string& names);
template <> void XeStringUtilBase<char>::setDayFormat(const std::string& format);
template <> void XeStringUtilBase<char>::setLocale(const std::string& name);
template <> std::string XeStringUtilBase<char>::getLocale();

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

template <class T>
void XeStringUtilBase<T>::trimHead(string_type& string)
{
    using XeStringUtilBaseImpl::code_point_is_space;
    std::size_t begin = 0;
    while (begin < string.size() && code_point_is_space(static_cast<std::uint32_t>(string[begin])))
    {
        ++begin;
    }
    string.erase(0, begin);
}

template <class T>
void XeStringUtilBase<T>::replaceAll(string_type& string, const string_type& target,
                                     const string_type& replacement)
{
    if (target.empty())
    {
        return;
    }
    std::size_t at = string.find(target);
    while (at != string_type::npos)
    {
        string.replace(at, target.size(), replacement);
        at = string.find(target, at + replacement.size());
    }
}
