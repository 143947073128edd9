#include "xesdnotationparser.h"

#include "xebase64.h"
#include "xedate.h"
#include "xeerror.h"
#include "xesd.h"
#include "xesdstreamreader.h"
#include "xestringutil.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>

namespace
{
bool isSpace(int c)
{
    return c != std::char_traits<char>::eof() && std::isspace(static_cast<unsigned char>(c));
}

bool isQuote(int c)
{
    return c == '"' || c == '\'';
}

// Hex digit pairs to bytes; a final lone digit fills the high half.
void appendHexPairs(const char* text, std::streamsize length, XeSD::Binary& out)
{
    for (std::streamsize i = 0; i < length; i += 2)
    {
        int byte = hex_digit_value(text[i]) << 4;
        if (i + 1 < length)
        {
            byte |= hex_digit_value(text[i + 1]);
        }
        out.push_back(static_cast<uint8_t>(byte));
    }
}

// Reads "nan", "inf" or "-inf" (any case, an optional sign), which the
// formatter writes for reals without digits and the stream's own extraction
// refuses. False, with nothing consumed, when no such word follows; a word
// that starts like one but is not fails the stream.
bool readNonFinite(XeSDStreamReader& in, double& value)
{
    using traits = std::char_traits<char>;
    in.skipWhiteSpace();
    int c = in.peek();
    bool negative = false;
    if (c == '-' || c == '+')
    {
        negative = c == '-';
        in.get();
        c = in.peek();
        if (c != 'n' && c != 'N' && c != 'i' && c != 'I')
        {
            in.putback(negative ? '-' : '+');
            return false;
        }
    }
    else if (c != 'n' && c != 'N' && c != 'i' && c != 'I')
    {
        return false;
    }
    const char* word = (c == 'n' || c == 'N') ? "nan" : "inf";
    for (const char* w = word; *w; ++w)
    {
        c = in.peek();
        if (c == traits::eof() || std::tolower(c) != *w)
        {
            in.stream().setstate(std::ios::failbit);
            return true;
        }
        in.get();
    }
    value = word[0] == 'n' ? std::numeric_limits<double>::quiet_NaN()
                           : (negative ? -std::numeric_limits<double>::infinity()
                                       : std::numeric_limits<double>::infinity());
    return true;
}

// Reads the signed count written between "(" and ")" in C notation (0x for
// hex, a leading 0 for octal); anything unreadable gives 0.
int64_t parseCount(const char* text)
{
    return std::strtoll(text, nullptr, 0);
}
} // namespace

// One parse: the recursive descent over one value, keeping the byte budget
// of the parser.
class XeSDNotationParser::Reader
{
public:
    Reader(XeSDNotationParser& parser, std::istream& istr) : mParser(parser), mIn(istr), mReader(istr) {}

    int32_t parseValue(XeSD& data, int32_t depth);

private:
    static constexpr int FAIL = XeSDParser::FAILED;
    using traits = std::char_traits<char>;

    void account(int64_t bytes)
    {
        if (mParser.limitBytes)
        {
            mParser.bytesLeft -= bytes;
        }
    }
    int getChar()
    {
        const int c = mReader.get();
        if (c != traits::eof())
        {
            account(1);
        }
        return c;
    }
    void putBack(int c)
    {
        mReader.putback(traits::to_char_type(c));
        account(-1);
    }

    int32_t dispatch(XeSD& data, int c, int32_t depth);
    bool matchWord(const char* rest);
    bool readString(std::string& value);
    int64_t readRawString(std::string& value, int64_t budget);
    bool readBinary(XeSD& data);
    int32_t readMap(XeSD& data, int32_t depth);
    int32_t readArray(XeSD& data, int32_t depth);

    XeSDNotationParser& mParser;
    std::istream& mIn;
    XeSDStreamReader mReader;
};

int32_t XeSDNotationParser::Reader::parseValue(XeSD& data, int32_t depth)
{
    int c = mReader.peek();
    if (depth == 0)
    {
        data.clear();
        return FAIL;
    }
    while (isSpace(c))
    {
        getChar();
        c = mReader.peek();
    }
    if (!mIn.good())
    {
        return 0;
    }
    const int32_t result = dispatch(data, c, depth);
    if (result == FAIL)
    {
        data.clear();
    }
    return result;
}

int32_t XeSDNotationParser::Reader::dispatch(XeSD& data, int c, int32_t depth)
{
    int32_t result = 1;
    const char* failure = nullptr; // what to report when the stream fails
    switch (c)
    {
    case '!':
        getChar();
        data.clear();
        return 1;
    case '0':
    case '1':
        getChar();
        data = XeSD(c == '1');
        return 1;
    case 'F':
    case 'f':
    case 'T':
    case 't':
    {
        const bool value = c == 'T' || c == 't';
        getChar();
        failure = "boolean";
        if (std::isalpha(mReader.peek()) && !matchWord(value ? "rue" : "alse"))
        {
            result = FAIL;
            break;
        }
        data = XeSD(value);
        break;
    }
    case '"':
    case '\'':
    case 's':
    {
        failure = "string";
        std::string text;
        if (!readString(text))
        {
            result = FAIL;
            break;
        }
        data = XeSD(std::move(text));
        break;
    }
    case 'i':
    {
        getChar();
        failure = "integer";
        XeSD::Integer value = 0;
        mReader.extract(value);
        data = XeSD(value);
        break;
    }
    case 'r':
    {
        getChar();
        failure = "real";
        XeSD::Real value = 0.0;
        if (!readNonFinite(mReader, value))
        {
            mReader.extract(value);
        }
        data = XeSD(value);
        break;
    }
    case 'u':
    {
        getChar();
        failure = "uuid";
        XeUUID value;
        mReader.extract(value);
        data = XeSD(value);
        break;
    }
    case 'd':
    case 'l':
    {
        getChar();
        failure = c == 'd' ? "date" : "link";
        const int closing = getChar();
        std::string text;
        const int64_t consumed =
            closing == traits::eof() ? -1 : readQuotedString(mReader, text, traits::to_char_type(closing));
        if (consumed < 0)
        {
            result = FAIL;
            break;
        }
        account(consumed);
        if (c == 'd')
        {
            data = XeSD(XeDate(text));
        }
        else
        {
            data = XeSD(XeURI(text));
        }
        break;
    }
    case 'b':
        failure = "data";
        if (!readBinary(data))
        {
            result = FAIL;
        }
        break;
    case '{':
        failure = "map";
        result = readMap(data, depth - 1);
        result = (result != FAIL && data.isDefined()) ? result + 1 : FAIL;
        break;
    case '[':
        failure = "array";
        result = readArray(data, depth - 1);
        result = (result != FAIL && data.isDefined()) ? result + 1 : FAIL;
        break;
    default:
        XE_INFOS() << "Unrecognized character while parsing: int("
                   << static_cast<int>(static_cast<signed char>(c)) << ")";
        return FAIL;
    }

    if (mIn.fail())
    {
        XE_INFOS() << "STREAM FAILURE reading " << failure << ".";
        result = FAIL;
    }
    return result;
}

bool XeSDNotationParser::Reader::matchWord(const char* rest)
{
    for (const char* letter = rest; *letter; ++letter)
    {
        const int c = mReader.peek();
        if (!mIn.good() || std::tolower(c) != *letter)
        {
            return false;
        }
        getChar();
    }
    return true;
}

bool XeSDNotationParser::Reader::readString(std::string& value)
{
    // Raw counts are checked against the budget as it stood before the
    // string's first character.
    const int64_t budget = mParser.bytesLeft;
    const int c = mReader.get();
    if (mIn.fail())
    {
        return false;
    }
    int64_t consumed = -1;
    if (isQuote(c))
    {
        consumed = readQuotedString(mReader, value, traits::to_char_type(c));
    }
    else if (c == 's')
    {
        consumed = readRawString(value, budget);
    }
    if (consumed < 0)
    {
        return false;
    }
    account(consumed + 1);
    return true;
}

int64_t XeSDNotationParser::Reader::readRawString(std::string& value, int64_t budget)
{
    // "(N)" then a quote, N bytes taken as they are, and a closing quote.
    char text[19] = {};
    mIn.get(text, sizeof(text), ')');
    const std::streamsize textLength = mIn.gcount();
    mReader.get();
    const int open = mReader.get();
    if (!mIn.good() || text[0] != '(' || !isQuote(open))
    {
        return -1;
    }
    const int64_t count = parseCount(text + 1);
    if (count < 0 || (budget > 0 && budget < count))
    {
        return -1;
    }
    const int64_t got = mReader.readCounted(count, value);
    const int close = mReader.get();
    if (got < count || !isQuote(close))
    {
        return -1;
    }
    return textLength + 2 + got + 1;
}

bool XeSDNotationParser::Reader::readBinary(XeSD& data)
{
    // The kind: b(N), b64 or b16, up to the opening double quote.
    char head[255] = {};
    mIn.get(head, sizeof(head), '"');
    account(mIn.gcount() + 1);
    if (mReader.get() != '"')
    {
        return false;
    }

    XeSD::Binary bytes;
    if (std::strncmp(head, "b(", 2) == 0)
    {
        const int64_t count = parseCount(head + 2);
        if (count < 0 || (mParser.limitBytes && count > mParser.bytesLeft))
        {
            return false;
        }
        const int64_t got = mReader.readCounted(count, bytes);
        account(got + 1);
        mReader.get(); // closing quote
        if (got < count)
        {
            return false;
        }
    }
    else if (std::strncmp(head, "b64", 3) == 0)
    {
        std::string text;
        std::getline(mIn, text, '"');
        if (mIn.eof())
        {
            // The closing quote never came.
            mIn.setstate(std::ios::failbit);
            return false;
        }
        account(static_cast<int64_t>(text.size()) + 1);
        bytes = XeBase64::decodeBinary(text);
    }
    else if (std::strncmp(head, "b16", 3) == 0)
    {
        // The digits are read in pieces of 254, an even number, so that a
        // pair never straddles two pieces.
        char digits[255];
        int c = getChar();
        while (c != '"' && !mIn.fail())
        {
            putBack(c);
            mIn.get(digits, sizeof(digits), '"');
            const std::streamsize length = mIn.gcount();
            account(length + 1);
            c = mReader.get();
            appendHexPairs(digits, length, bytes);
        }
        if (mIn.fail())
        {
            return false;
        }
    }
    else
    {
        return false;
    }
    data = XeSD(std::move(bytes));
    return true;
}

int32_t XeSDNotationParser::Reader::readMap(XeSD& data, int32_t depth)
{
    data = XeSD::newMap();
    getChar(); // '{'
    int c = getChar();
    if (c == '}')
    {
        return 0;
    }
    int32_t sum = 0;
    std::string key;
    bool haveKey = false;
    while (mIn.good())
    {
        if (c == '}')
        {
            return sum;
        }
        if (!haveKey)
        {
            // Anything before a key (white space, commas, colons) is skipped.
            if (c == '"' || c == '\'' || c == 's')
            {
                putBack(c);
                if (!readString(key))
                {
                    return FAIL;
                }
                haveKey = true;
            }
            c = getChar();
        }
        else if (isSpace(c) || c == ':')
        {
            c = getChar();
        }
        else
        {
            putBack(c);
            XeSD child;
            const int32_t count = parseValue(child, depth);
            if (count <= 0)
            {
                return FAIL;
            }
            data.insert(key, child);
            sum += count;
            haveKey = false;
            c = getChar();
        }
    }
    return FAIL;
}

int32_t XeSDNotationParser::Reader::readArray(XeSD& data, int32_t depth)
{
    data = XeSD::newArray();
    getChar(); // '['
    int c = getChar();
    if (c == ']')
    {
        return 0;
    }
    int32_t sum = 0;
    while (mIn.good())
    {
        // Commas separate elements but may be doubled or left out.
        if (!isSpace(c) && c != ',')
        {
            putBack(c);
            XeSD child;
            const int32_t count = parseValue(child, depth);
            if (count == FAIL)
            {
                return FAIL;
            }
            data.pushBack(child);
            sum += count;
        }
        c = getChar();
        if (c == ']')
        {
            return sum;
        }
    }
    return FAIL;
}

XeSDNotationParser::XeSDNotationParser() = default;

XeSDNotationParser::~XeSDNotationParser() = default;

int64_t XeSDNotationParser::readQuotedString(std::istream& istr, std::string& value, char closing)
{
    XeSDStreamReader reader(istr);
    return readQuotedString(reader, value, closing);
}

int64_t XeSDNotationParser::readQuotedString(XeSDStreamReader& istr, std::string& value, char closing)
{
    std::string text;
    int64_t consumed = 0;
    bool escaped = false;
    for (;;)
    {
        // Runs of plain characters are taken from the stream buffer in one
        // piece, up to the next backslash or closing character.
        if (!escaped)
        {
            const std::string_view ready = istr.buffered();
            size_t run = 0;
            while (run < ready.size() && ready[run] != '\\' && ready[run] != closing)
            {
                ++run;
            }
            // The closing character already in the buffer ends the text
            // here, as taking it with get() would. (A backslash as the
            // closing character starts an escape instead.)
            if (run < ready.size() && ready[run] == closing && closing != '\\')
            {
                text.append(ready.data(), run);
                istr.consume(run + 1);
                consumed += static_cast<int64_t>(run) + 1;
                break;
            }
            if (run > 0)
            {
                text.append(ready.data(), run);
                istr.consume(run);
                consumed += static_cast<int64_t>(run);
            }
        }
        const int c = istr.get();
        if (istr.stream().fail())
        {
            return -1;
        }
        ++consumed;
        if (!escaped)
        {
            if (c == '\\')
            {
                escaped = true;
            }
            else if (c == static_cast<unsigned char>(closing))
            {
                break;
            }
            else
            {
                text += static_cast<char>(c);
            }
            continue;
        }
        escaped = false;
        switch (c)
        {
        case 'a': text += '\a'; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'v': text += '\v'; break;
        case 'x':
        {
            const int high = istr.get();
            const int low = istr.get();
            if (istr.stream().fail())
            {
                return -1;
            }
            consumed += 2;
            text += static_cast<char>((hex_digit_value(static_cast<char>(high)) << 4) |
                                      hex_digit_value(static_cast<char>(low)));
            break;
        }
        default:
            text += static_cast<char>(c);
            break;
        }
    }
    value = std::move(text);
    return consumed;
}

int32_t XeSDNotationParser::doParse(std::istream& istr, XeSD& data, int32_t maxDepth)
{
    if (maxDepth < 0 || maxDepth > DEPTH_LIMIT)
    {
        maxDepth = DEPTH_LIMIT;
    }
    Reader reader(*this, istr);
    return reader.parseValue(data, maxDepth);
}
