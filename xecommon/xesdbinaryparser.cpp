#include "xesdbinaryparser.h"

#include "xedate.h"
#include "xeerror.h"
#include "xesd.h"
#include "xesdnotationparser.h"
#include "xesdstreamreader.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <cstring>
#include <istream>

// One parse: the recursive descent over one value, keeping the byte budget
// of the parser.
class XeSDBinaryParser::Reader
{
public:
    Reader(XeSDBinaryParser& parser, std::istream& istr)
        : mParser(parser), mIn(istr), mReader(istr), mValuesLeft(parser.valueLimit)
    {
    }

    int32_t parseValue(XeSD& data, int32_t depth);

private:
    static constexpr int FAIL = XeSDParser::FAILED;

    void account(int64_t bytes)
    {
        if (mParser.limitBytes)
        {
            mParser.bytesLeft -= bytes;
        }
    }
    int getTag()
    {
        account(1);
        return mReader.get();
    }
    // Reads a fixed-width field; false when the stream ended inside it.
    bool readField(unsigned char* out, std::streamsize width)
    {
        const std::streamsize got = mReader.read(reinterpret_cast<char*>(out), width);
        account(got);
        return got == width;
    }
    bool readBigEndian(uint64_t& value, int width);
    bool readLength(int32_t& length);
    bool overBudget(int64_t length) const
    {
        return mParser.limitBytes && length > mParser.bytesLeft;
    }

    int32_t dispatch(XeSD& data, int tag, int32_t depth);
    bool readCountedString(std::string& value);
    bool readQuoted(std::string& value, int quote);
    bool readBinary(XeSD& data);
    int32_t readMap(XeSD& data, int32_t depth);
    int32_t readArray(XeSD& data, int32_t depth);

    // Takes one value from the value budget; false once it is spent.
    bool takeValue()
    {
        if (mValuesLeft < 0)
        {
            return true;
        }
        if (mValuesLeft == 0)
        {
            XE_INFOS() << "Too many values in binary XeSD; limit " << mParser.valueLimit;
            return false;
        }
        --mValuesLeft;
        return true;
    }

    // Whether the budget still holds a container's declared elements. Each
    // element is a value and a container fails without all of them, so one
    // that declares more than are left is refused before any is made (a few
    // bytes must not cost millions of objects on the way to that failure).
    bool budgetHolds(int32_t declared) const
    {
        if (mValuesLeft < 0 || declared <= mValuesLeft)
        {
            return true;
        }
        XE_INFOS() << "Too many values in binary XeSD; limit " << mParser.valueLimit;
        return false;
    }

    XeSDBinaryParser& mParser;
    std::istream& mIn;
    XeSDStreamReader mReader;
    int64_t mValuesLeft; // -1: no limit
};

bool XeSDBinaryParser::Reader::readBigEndian(uint64_t& value, int width)
{
    unsigned char bytes[8] = {};
    if (!readField(bytes, width))
    {
        return false;
    }
    value = 0;
    for (int i = 0; i < width; ++i)
    {
        value = (value << 8) | bytes[i];
    }
    return true;
}

bool XeSDBinaryParser::Reader::readLength(int32_t& length)
{
    uint64_t raw = 0;
    if (!readBigEndian(raw, 4))
    {
        return false;
    }
    length = static_cast<int32_t>(static_cast<uint32_t>(raw));
    return true;
}

int32_t XeSDBinaryParser::Reader::parseValue(XeSD& data, int32_t depth)
{
    const int tag = getTag();
    if (!mIn.good())
    {
        return 0;
    }
    int32_t result = FAIL;
    if (depth != 0 && takeValue())
    {
        result = dispatch(data, tag, depth);
    }
    if (result == FAIL)
    {
        data.clear();
    }
    return result;
}

int32_t XeSDBinaryParser::Reader::dispatch(XeSD& data, int tag, int32_t depth)
{
    int32_t result = 1;
    const char* failure = nullptr; // what to report when the stream fails
    switch (tag)
    {
    case '!':
        data.clear();
        return 1;
    case '0':
    case '1':
        data = XeSD(tag == '1');
        return 1;
    case 'i':
    {
        failure = "binary integer";
        uint64_t raw = 0;
        if (readBigEndian(raw, 4))
        {
            data = XeSD(static_cast<XeSD::Integer>(static_cast<uint32_t>(raw)));
        }
        break;
    }
    case 'r':
    {
        failure = "binary real";
        uint64_t raw = 0;
        if (readBigEndian(raw, 8))
        {
            double value = 0.0;
            std::memcpy(&value, &raw, sizeof(value));
            data = XeSD(value);
        }
        break;
    }
    case 'u':
    {
        failure = "binary uuid";
        XeUUID id;
        if (readField(id.mData, XeUUID::UUID_BYTES))
        {
            data = XeSD(id);
        }
        break;
    }
    case 'd':
    {
        failure = "binary date";
        unsigned char bytes[8];
        if (readField(bytes, 8))
        {
            uint64_t raw = 0;
            for (int i = 7; i >= 0; --i)
            {
                raw = (raw << 8) | bytes[i];
            }
            double seconds = 0.0;
            std::memcpy(&seconds, &raw, sizeof(seconds));
            data = XeSD(XeDate(seconds));
        }
        break;
    }
    case 's':
    case 'l':
    {
        failure = tag == 's' ? "binary string" : "binary link";
        std::string text;
        if (!readCountedString(text))
        {
            result = FAIL;
            break;
        }
        if (tag == 's')
        {
            data = XeSD(std::move(text));
        }
        else
        {
            data = XeSD(XeURI(text));
        }
        break;
    }
    case '"':
    case '\'':
    {
        failure = "binary (notation-style) string";
        std::string text;
        if (!readQuoted(text, tag))
        {
            result = FAIL;
            break;
        }
        data = XeSD(std::move(text));
        break;
    }
    case 'b':
        failure = "binary";
        if (!readBinary(data))
        {
            result = FAIL;
        }
        break;
    case '{':
        failure = "binary map";
        result = readMap(data, depth - 1);
        result = (result != FAIL && data.isDefined()) ? result + 1 : FAIL;
        break;
    case '[':
        failure = "binary array";
        result = readArray(data, depth - 1);
        result = (result != FAIL && data.isDefined()) ? result + 1 : FAIL;
        break;
    default:
        XE_INFOS() << "Unrecognized character while parsing: int("
                   << static_cast<int>(static_cast<signed char>(tag)) << ")";
        return FAIL;
    }

    // A stream that ended inside a value fails it, fixed-width fields
    // included: partly read bytes are never passed off as a value.
    if (mIn.fail())
    {
        XE_INFOS() << "STREAM FAILURE reading " << failure << ".";
        result = FAIL;
    }
    return result;
}

bool XeSDBinaryParser::Reader::readCountedString(std::string& value)
{
    int32_t length = 0;
    if (!readLength(length) || length < 0 || overBudget(length))
    {
        return false;
    }
    const int64_t got = mReader.readCounted(length, value);
    account(got);
    return got == length;
}

bool XeSDBinaryParser::Reader::readQuoted(std::string& value, int quote)
{
    const int64_t consumed =
        XeSDNotationParser::readQuotedString(mReader, value, std::char_traits<char>::to_char_type(quote));
    if (consumed < 0)
    {
        return false;
    }
    account(consumed);
    return true;
}

bool XeSDBinaryParser::Reader::readBinary(XeSD& data)
{
    int32_t length = 0;
    if (!readLength(length) || overBudget(length))
    {
        return false;
    }
    // A negative length reads as an empty value.
    XeSD::Binary bytes;
    if (length > 0)
    {
        const int64_t got = mReader.readCounted(length, bytes);
        account(got);
        if (got < length)
        {
            return false;
        }
    }
    data = XeSD(std::move(bytes));
    return true;
}

int32_t XeSDBinaryParser::Reader::readMap(XeSD& data, int32_t depth)
{
    data = XeSD::newMap();
    int32_t declared = 0;
    if (!readLength(declared) || !budgetHolds(declared))
    {
        return FAIL;
    }
    int c = getTag();
    int32_t parsed = 0;
    int32_t sum = 0;
    while (c != '}')
    {
        if (parsed >= declared || !mIn.good())
        {
            return FAIL;
        }
        std::string key;
        if (c == 'k')
        {
            if (!readCountedString(key))
            {
                return FAIL;
            }
        }
        else if (c == '"' || c == '\'')
        {
            if (!readQuoted(key, c))
            {
                return FAIL;
            }
        }
        // Any other byte stands for an empty key; the value follows directly.

        XeSD child;
        const int32_t count = parseValue(child, depth);
        if (count <= 0)
        {
            return FAIL;
        }
        data.insert(key, child);
        c = getTag();
        ++parsed;
        sum += count;
    }
    return parsed >= declared ? sum : FAIL;
}

int32_t XeSDBinaryParser::Reader::readArray(XeSD& data, int32_t depth)
{
    data = XeSD::newArray();
    int32_t declared = 0;
    if (!readLength(declared) || !budgetHolds(declared))
    {
        return FAIL;
    }
    int32_t parsed = 0;
    int32_t sum = 0;
    if (mReader.peek() != ']')
    {
        while (parsed < declared && mIn.good())
        {
            XeSD child;
            const int32_t count = parseValue(child, depth);
            if (count == FAIL)
            {
                return FAIL;
            }
            if (count > 0)
            {
                sum += count;
                data.pushBack(child);
            }
            ++parsed;
            if (mReader.peek() == ']')
            {
                break;
            }
        }
    }
    const int c = getTag();
    if (c != ']' || parsed < declared)
    {
        return FAIL;
    }
    return sum;
}

XeSDBinaryParser::XeSDBinaryParser() = default;

XeSDBinaryParser::~XeSDBinaryParser() = default;

int32_t XeSDBinaryParser::doParse(std::istream& istr, XeSD& data, int32_t maxDepth)
{
    if (maxDepth < 0 || maxDepth > DEPTH_LIMIT)
    {
        maxDepth = DEPTH_LIMIT;
    }
    Reader reader(*this, istr);
    return reader.parseValue(data, maxDepth);
}
