#include "xesdserialize.h"

#include "xeerror.h"
#include "xefile.h"
#include "xememorystream.h"
#include "xepointer.h"
#include "xesd.h"
#include "xesdbinaryformatter.h"
#include "xesdbinaryparser.h"
#include "xesdnotationformatter.h"
#include "xesdnotationparser.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xestringutil.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

namespace
{
const char* const kBinaryHeader = "XeSD/Binary";
const char* const kXMLHeader = "XeSD/XML";
const char* const kNotationHeader = "xesd/notation";

// The first line is read into a buffer of this size at most.
constexpr int64_t kMaxHeaderLength = 20;

// The word between "<? " and " ?>"; text without that shape stays as it is.
std::string headerWord(const char* buffer, int64_t length)
{
    std::string header(buffer, static_cast<size_t>(length));
    while (!header.empty() && (header.back() == '\r' || header.back() == '\n'))
    {
        header.pop_back();
    }
    const size_t start = header.find_first_not_of("<? ");
    if (start != std::string::npos)
    {
        const size_t end = header.find_first_of(" ?", start);
        if (end != std::string::npos)
        {
            header = header.substr(start, end - start);
        }
    }
    return header;
}

bool sameWord(const std::string& a, const char* b)
{
    return XeStringUtil::compareInsensitive(a, b) == 0;
}

// Parses with the byte limit, or without one when the caller gave none.
int32_t parseRest(XeSDParser& parser, std::istream& in, XeSD& sd, int64_t maxBytes, int64_t used)
{
    return parser.parse(in, sd, maxBytes == XeSDSerialize::UNLIMITED ? maxBytes : maxBytes - used, -1);
}
} // namespace

void XeSDSerialize::serialize(const XeSD& sd, std::ostream& str, EXeSD_Serialize type,
                              int32_t options)
{
    XePointer<XeSDFormatter> formatter;
    switch (type)
    {
    case SERIALIZE_BINARY:
        str << "<? " << kBinaryHeader << " ?>\n";
        formatter = new XeSDBinaryFormatter;
        break;
    case SERIALIZE_XML:
        str << "<? " << kXMLHeader << " ?>\n";
        formatter = new XeSDXMLFormatter;
        break;
    case SERIALIZE_NOTATION:
        str << "<? " << kNotationHeader << " ?>\n";
        formatter = new XeSDNotationFormatter;
        break;
    default:
        XE_WARNS() << "serialize request for unknown EXeSD_Serialize";
        return;
    }
    formatter->format(sd, str, options);
}

bool XeSDSerialize::deserialize(XeSD& sd, std::istream& str, int64_t maxBytes)
{
    // The first line, up to 19 characters (fewer when the caller allows fewer
    // bytes), with the new line left in the stream.
    char buffer[kMaxHeaderLength] = {};
    int64_t readLength = kMaxHeaderLength;
    if (maxBytes != UNLIMITED)
    {
        readLength = std::max<int64_t>(1, std::min(maxBytes, kMaxHeaderLength - 1) + 1);
    }
    str.get(buffer, static_cast<std::streamsize>(readLength), '\n');
    int64_t inbuf = str.gcount();
    // When the caller allows more bytes, take what follows too (normally the
    // new line), so the legacy XML path hands complete lines to its parser.
    if (inbuf < maxBytes && str.get(buffer[inbuf]))
    {
        ++inbuf;
    }
    const bool failed = str.fail();
    if (failed)
    {
        str.clear();
    }

    if (sameWord(std::string(buffer, 6), "<xesd>"))
    {
        XeSDXMLParser parser;
        parser.parsePart(buffer, static_cast<std::streamsize>(inbuf));
        return parseRest(parser, str, sd, maxBytes, inbuf) > 0;
    }
    if (failed)
    {
        XE_WARNS() << "deserialize XeSD parse failure";
        return false;
    }

    const std::string header = headerWord(buffer, inbuf);
    XePointer<XeSDParser> parser;
    if (sameWord(header, kBinaryHeader))
    {
        parser = new XeSDBinaryParser;
    }
    else if (sameWord(header, kXMLHeader))
    {
        parser = new XeSDXMLParser;
    }
    else if (sameWord(header, kNotationHeader))
    {
        parser = new XeSDNotationParser;
    }
    if (parser)
    {
        str >> std::ws;
        return parseRest(*parser, str, sd, maxBytes, inbuf) > 0;
    }

    // No header: the first line was data. Put it back in front of the rest of
    // the stream instead of copying the stream.
    if (inbuf > 0 && buffer[0] == '<')
    {
        XE_DEBUGS() << "deserialize request with no header, assuming XML";
        parser = new XeSDXMLParser;
    }
    else
    {
        XE_DEBUGS() << "deserialize request with no header, assuming notation";
        parser = new XeSDNotationParser;
    }
    XeMemoryStreamBuf head(reinterpret_cast<const uint8_t*>(buffer), static_cast<int32_t>(inbuf));
    cat_streambuf chain(&head, str.rdbuf());
    std::istream chained(&chain);
    return parser->parse(chained, sd, maxBytes, -1) > 0;
}

std::ostream& operator<<(std::ostream& s, const XeSD& sd)
{
    XeSDNotationFormatter formatter;
    formatter.format(sd, s, XeSDFormatter::FORMAT_HEX_BINARY);
    return s;
}
