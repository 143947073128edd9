#include "xesdxmlparser.h"

#include "xebase64.h"
#include "xedate.h"
#include "xeerror.h"
#include "xesd.h"
#include "xesdstreamreader.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include <strings.h>

namespace
{
// Expat is handed at most this many bytes at a time, ending at a line end, so
// that a stream of several documents is not read far past the first.
constexpr int kBufferSize = 1024;

enum Element
{
    ELEMENT_XESD,
    ELEMENT_UNDEF,
    ELEMENT_BOOL,
    ELEMENT_INTEGER,
    ELEMENT_REAL,
    ELEMENT_STRING,
    ELEMENT_UUID,
    ELEMENT_DATE,
    ELEMENT_URI,
    ELEMENT_BINARY,
    ELEMENT_MAP,
    ELEMENT_ARRAY,
    ELEMENT_KEY,
    ELEMENT_UNKNOWN,
};

Element element_code(const XML_Char* name)
{
    // Compared in place: names are short and a call to strcmp costs more.
    const auto is = [name](const char* candidate)
    {
        std::size_t i = 0;
        for (; candidate[i] != '\0'; ++i)
        {
            if (name[i] != candidate[i])
            {
                return false;
            }
        }
        return name[i] == '\0';
    };
    // Older writers spelt the root in capitals; value names are exact. The
    // first letter picks the few names to compare.
    switch (name[0])
    {
    case 'x':
    case 'X':
        return strcasecmp(name, "xesd") == 0 ? ELEMENT_XESD : ELEMENT_UNKNOWN;
    case 'a':
        return is("array") ? ELEMENT_ARRAY : ELEMENT_UNKNOWN;
    case 'b':
        return is("boolean") ? ELEMENT_BOOL : (is("binary") ? ELEMENT_BINARY : ELEMENT_UNKNOWN);
    case 'd':
        return is("date") ? ELEMENT_DATE : ELEMENT_UNKNOWN;
    case 'i':
        return is("integer") ? ELEMENT_INTEGER : ELEMENT_UNKNOWN;
    case 'k':
        return is("key") ? ELEMENT_KEY : ELEMENT_UNKNOWN;
    case 'm':
        return is("map") ? ELEMENT_MAP : ELEMENT_UNKNOWN;
    case 'r':
        return is("real") ? ELEMENT_REAL : ELEMENT_UNKNOWN;
    case 's':
        return is("string") ? ELEMENT_STRING : ELEMENT_UNKNOWN;
    case 'u':
        return is("undef") ? ELEMENT_UNDEF
                           : (is("uuid") ? ELEMENT_UUID : (is("uri") ? ELEMENT_URI : ELEMENT_UNKNOWN));
    default:
        return ELEMENT_UNKNOWN;
    }
}

// The value of the attribute `name`, or null.
const XML_Char* find_attribute(const XML_Char** atts, const char* name)
{
    for (const XML_Char** att = atts; att && att[0]; att += 2)
    {
        if (std::strcmp(att[0], name) == 0)
        {
            return att[1];
        }
    }
    return nullptr;
}

// The formatter writes non-finite reals as "nan", "inf" and "-inf", which
// the String conversion does not read; the C library's spellings in any case
// are taken too.
XeSD::Real real_from_text(const std::string& text)
{
    const char* start = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*start)))
    {
        ++start;
    }
    const char* word = start + ((*start == '-' || *start == '+') ? 1 : 0);
    if (strncasecmp(word, "nan", 3) == 0 || strncasecmp(word, "inf", 3) == 0)
    {
        char* end = nullptr;
        const double value = std::strtod(start, &end);
        if (end != start && *end == '\0')
        {
            return value;
        }
    }
    double value = 0.0;
    if (XeSDStreamReader::realFromText(text, value))
    {
        return value;
    }
    return XeSD(text).toReal();
}

// "%d" conversion as sscanf does it (leading white space and trailing text
// allowed), but without its undefined result for numbers out of range: those,
// like text without a number, go through the String conversion.
XeSD::Integer integer_from_text(const std::string& text)
{
    // Plain decimal digits, the usual text, need neither strtol's white
    // space handling nor its locale.
    if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
    {
        XeSD::Integer value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec == std::errc())
        {
            return value;
        }
    }
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end != start && errno == 0 && value >= INT_MIN && value <= INT_MAX)
    {
        return static_cast<XeSD::Integer>(value);
    }
    return XeSD(text).toInteger();
}

void consume_line_ends(std::istream& istr)
{
    XeSDStreamReader reader(istr);
    while (reader.peek() == '\n' || reader.peek() == '\r')
    {
        reader.get();
    }
}

// Takes bytes into `buffer` up to `size` of them, the end of the input or a
// line end (which is taken too), whichever comes first. Returns the count.
int read_piece(XeSDStreamReader& reader, char* buffer, int size)
{
    int count = 0;
    while (count < size)
    {
        const std::string_view ready = reader.buffered();
        if (ready.empty())
        {
            // The end of the stream is not data: handing its marker to
            // expat would put a stray 0xFF byte behind the last line.
            const int c = reader.get();
            if (c == std::char_traits<char>::eof())
            {
                break;
            }
            buffer[count++] = static_cast<char>(c);
            if (c == '\n' || c == '\r')
            {
                break;
            }
            continue;
        }
        size_t take = std::min(ready.size(), static_cast<size_t>(size - count));
        // The first line end of either kind: a carriage return is looked for
        // only before the first line feed.
        const char* lineEnd = static_cast<const char*>(std::memchr(ready.data(), '\n', take));
        const size_t beforeFeed = lineEnd ? static_cast<size_t>(lineEnd - ready.data()) : take;
        if (const void* carriage = std::memchr(ready.data(), '\r', beforeFeed))
        {
            lineEnd = static_cast<const char*>(carriage);
        }
        if (lineEnd)
        {
            take = static_cast<size_t>(lineEnd - ready.data()) + 1;
        }
        std::memcpy(buffer + count, ready.data(), take);
        reader.consume(take);
        count += static_cast<int>(take);
        if (lineEnd)
        {
            break;
        }
    }
    return count;
}
} // namespace

class XeSDXMLParser::Impl
{
public:
    explicit Impl(bool emitErrors);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void reset();
    int32_t parse(std::istream& input, XeSD& data);
    int32_t parseLines(std::istream& input, XeSD& data);
    void parsePart(const char* buf, std::streamsize len);

    static void XMLCALL sStartElementHandler(void* userData, const XML_Char* name, const XML_Char** atts);
    static void XMLCALL sEndElementHandler(void* userData, const XML_Char* name);
    static void XMLCALL sCharacterDataHandler(void* userData, const XML_Char* data, int length);

private:
    void startElementHandler(const XML_Char* name, const XML_Char** atts);
    void endElementHandler(const XML_Char* name);
    void characterDataHandler(const XML_Char* data, int length);
    void startSkipping();
    // Where the next value goes, or null when it has no place there.
    XeSD* placeNewValue();
    void installHandlers();

    bool emitErrors;
    XML_Parser expatParser;
    XeSD result;
    int32_t parseCount = 0;
    bool inRoot = false;
    bool gracefulStop = false;
    // Bounded by DEPTH_LIMIT.
    std::vector<XeSD*> stack;
    int32_t depth = 0;
    bool skipping = false;
    int32_t skipThrough = 0;
    std::string currentKey;
    std::string currentContent;
    // The text element being read holds base64 of its bytes.
    bool contentBase64 = false;
    // A value nested deeper than the limit stopped the parse.
    bool tooDeep = false;
};

XeSDXMLParser::Impl::Impl(bool emitErrors) : emitErrors(emitErrors), expatParser(XML_ParserCreate(nullptr))
{
    // Without memory for its parser nothing of this program would run.
    XE_ASSERT(expatParser != nullptr);
    reset();
}

XeSDXMLParser::Impl::~Impl()
{
    XML_ParserFree(expatParser);
}

void XeSDXMLParser::Impl::installHandlers()
{
    // External entities stay unloaded (no handler installed), and expat's
    // protection against entity expansion bombs stays at its default.
    XML_SetUserData(expatParser, this);
    XML_SetElementHandler(expatParser, sStartElementHandler, sEndElementHandler);
    XML_SetCharacterDataHandler(expatParser, sCharacterDataHandler);
}

void XeSDXMLParser::Impl::reset()
{
    result.clear();
    parseCount = 0;
    inRoot = false;
    gracefulStop = false;
    skipping = false;
    contentBase64 = false;
    tooDeep = false;
    depth = 0;
    stack.clear();
    currentKey.clear();
    XML_ParserReset(expatParser, "utf-8");
    installHandlers();
}

int32_t XeSDXMLParser::Impl::parse(std::istream& input, XeSD& data)
{
    XML_Status status = XML_STATUS_OK;
    bool gotBuffer = false;
    XeSDStreamReader reader(input);
    // What was last handed to expat, for the error report. Expat reads its
    // buffer without changing it, and nothing takes a new buffer after an
    // error, so the bytes are still there when the report needs them.
    const char* lastChunk = nullptr;
    int lastChunkSize = 0;
    while (input.good() && !input.eof())
    {
        char* buffer = static_cast<char*>(XML_GetBuffer(expatParser, kBufferSize));
        if (!buffer)
        {
            break;
        }
        gotBuffer = true;
        const int count = read_piece(reader, buffer, kBufferSize);
        if (count == 0)
        {
            break;
        }
        lastChunk = buffer;
        lastChunkSize = count;
        status = XML_ParseBuffer(expatParser, count, false);
        if (status == XML_STATUS_ERROR)
        {
            break;
        }
    }

    // The end of the input; after a stop at the root's end this only repeats
    // that expat has finished.
    if (status != XML_STATUS_ERROR)
    {
        status = XML_Parse(expatParser, nullptr, 0, true);
    }

    if ((status != XML_STATUS_ERROR || gracefulStop) && !tooDeep)
    {
        consume_line_ends(input);
        data = result;
        return parseCount;
    }

    if (emitErrors)
    {
        if (gotBuffer)
        {
            XE_INFOS() << "XeSDXMLParser::Impl::parse: XML_STATUS_ERROR parsing:"
                       << std::string(lastChunk ? lastChunk : "", static_cast<size_t>(lastChunkSize));
        }
        else
        {
            XE_INFOS() << "XeSDXMLParser::Impl::parse: XML_STATUS_ERROR, null buffer";
        }
    }
    data.clear();
    return XeSDParser::FAILED;
}

int32_t XeSDXMLParser::Impl::parseLines(std::istream& input, XeSD& data)
{
    data.clear();
    consume_line_ends(input);

    XML_Status status = XML_STATUS_OK;
    while (!gracefulStop && input.good() && !input.eof())
    {
        char* buffer = static_cast<char*>(XML_GetBuffer(expatParser, kBufferSize));
        if (!buffer)
        {
            break;
        }
        input.getline(buffer, kBufferSize);
        const std::streamsize count = input.gcount();
        if (count <= 0)
        {
            continue; // nothing read: the stream is no longer good
        }
        // A line longer than the buffer, or the last line without a line
        // end, leaves the stream failed although the read gave something.
        if (!input.good())
        {
            input.clear();
        }
        // getline swallowed the line end and wrote a zero where it was.
        if (buffer[count - 1] == '\0')
        {
            buffer[count - 1] = '\n';
        }
        status = XML_ParseBuffer(expatParser, static_cast<int>(count), false);
        if (status == XML_STATUS_ERROR)
        {
            break;
        }
    }

    if (status != XML_STATUS_ERROR && !gracefulStop)
    {
        status = XML_Parse(expatParser, nullptr, 0, true);
    }

    if ((status == XML_STATUS_ERROR && !gracefulStop) || tooDeep)
    {
        if (emitErrors)
        {
            XE_INFOS() << "XeSDXMLParser::Impl::parseLines: XML_STATUS_ERROR";
        }
        return XeSDParser::FAILED;
    }

    consume_line_ends(input);
    data = result;
    return parseCount;
}

void XeSDXMLParser::Impl::parsePart(const char* buf, std::streamsize len)
{
    // Expat counts in int; larger inputs go in pieces.
    while (buf && len > 0)
    {
        const int piece = static_cast<int>(std::min<std::streamsize>(len, INT_MAX));
        if (XML_Parse(expatParser, buf, piece, false) == XML_STATUS_ERROR)
        {
            XE_INFOS() << "Unexpected XML parsing error at start";
            return;
        }
        buf += piece;
        len -= piece;
    }
}

void XMLCALL XeSDXMLParser::Impl::sStartElementHandler(void* userData, const XML_Char* name,
                                                       const XML_Char** atts)
{
    static_cast<Impl*>(userData)->startElementHandler(name, atts);
}

void XMLCALL XeSDXMLParser::Impl::sEndElementHandler(void* userData, const XML_Char* name)
{
    static_cast<Impl*>(userData)->endElementHandler(name);
}

void XMLCALL XeSDXMLParser::Impl::sCharacterDataHandler(void* userData, const XML_Char* data, int length)
{
    static_cast<Impl*>(userData)->characterDataHandler(data, length);
}

void XeSDXMLParser::Impl::startSkipping()
{
    skipping = true;
    skipThrough = depth;
    contentBase64 = false; // the skipped element's text is nobody's
}

XeSD* XeSDXMLParser::Impl::placeNewValue()
{
    // Every new value starts Undefined, so that a value given twice (a
    // repeated key, a second value in the root) replaces the earlier one and
    // nothing nests inside the scalar that replaces a container.
    if (stack.empty())
    {
        result.clear();
        return &result;
    }
    XeSD* container = stack.back();
    if (container->isMap())
    {
        if (currentKey.empty())
        {
            return nullptr;
        }
        XeSD* entry = &(*container)[std::string_view(currentKey)];
        entry->clear();
        currentKey.clear();
        return entry;
    }
    if (container->isArray())
    {
        return &container->pushBack(XeSD());
    }
    return nullptr; // a value inside a scalar
}

void XeSDXMLParser::Impl::startElementHandler(const XML_Char* name, const XML_Char** atts)
{
    ++depth;
    if (skipping)
    {
        return;
    }
    const Element code = element_code(name);
    currentContent.clear();
    // Text the formatter could not write as XML text comes as base64.
    const XML_Char* encoding = find_attribute(atts, "encoding");
    contentBase64 = (code == ELEMENT_STRING || code == ELEMENT_KEY || code == ELEMENT_URI) && encoding &&
                    std::strcmp(encoding, "base64") == 0;

    switch (code)
    {
    case ELEMENT_XESD:
        if (inRoot)
        {
            startSkipping();
        }
        else
        {
            inRoot = true;
        }
        return;
    case ELEMENT_KEY:
        if (stack.empty() || !stack.back()->isMap())
        {
            startSkipping();
        }
        return; // the key's text is collected until its end
    case ELEMENT_BINARY:
        if (encoding && std::strcmp(encoding, "base64") != 0)
        {
            startSkipping();
            return;
        }
        break;
    default:
        break;
    }

    if (!inRoot)
    {
        startSkipping();
        return;
    }
    if (stack.size() >= static_cast<size_t>(DEPTH_LIMIT))
    {
        // The writers and the destructor of a tree recurse once per level;
        // a hostile file must not get a value they cannot handle.
        XE_INFOS() << "XeSD XML nested deeper than " << DEPTH_LIMIT << " levels";
        tooDeep = true;
        XML_StopParser(expatParser, XML_FALSE);
        return;
    }
    XeSD* value = placeNewValue();
    if (!value)
    {
        startSkipping();
        return;
    }
    stack.push_back(value);
    ++parseCount;
    if (code == ELEMENT_MAP)
    {
        *value = XeSD::newMap();
    }
    else if (code == ELEMENT_ARRAY)
    {
        *value = XeSD::newArray();
    }
}

void XeSDXMLParser::Impl::endElementHandler(const XML_Char* name)
{
    --depth;
    if (skipping)
    {
        if (depth < skipThrough)
        {
            skipping = false;
        }
        return;
    }

    const Element code = element_code(name);
    if (contentBase64)
    {
        const std::vector<uint8_t> bytes = XeBase64::decodeBinaryIgnoringSpace(currentContent);
        currentContent.assign(bytes.begin(), bytes.end());
        contentBase64 = false;
    }
    switch (code)
    {
    case ELEMENT_XESD:
        if (inRoot)
        {
            inRoot = false;
            gracefulStop = true;
            XML_StopParser(expatParser, XML_FALSE);
        }
        return;
    case ELEMENT_KEY:
        currentKey = currentContent;
        return;
    default:
        break;
    }
    if (!inRoot || stack.empty())
    {
        return;
    }

    XeSD& value = *stack.back();
    stack.pop_back();
    switch (code)
    {
    case ELEMENT_BOOL:
        value = XeSD(currentContent == "true" || currentContent == "1");
        break;
    case ELEMENT_INTEGER:
        value = XeSD(integer_from_text(currentContent));
        break;
    case ELEMENT_REAL:
        value = XeSD(real_from_text(currentContent));
        break;
    case ELEMENT_STRING:
        value = XeSD(currentContent);
        break;
    case ELEMENT_UUID:
    {
        XeUUID id;
        value = XeSDStreamReader::uuidFromText(currentContent, id) ? XeSD(id)
                                                                   : XeSD(XeSD(currentContent).toUUID());
        break;
    }
    case ELEMENT_DATE:
        value = XeSD(XeSD(currentContent).toDate());
        break;
    case ELEMENT_URI:
        value = XeSD(XeSD(currentContent).toURI());
        break;
    case ELEMENT_BINARY:
        value = XeSD(XeBase64::decodeBinaryIgnoringSpace(currentContent));
        break;
    case ELEMENT_MAP:
    case ELEMENT_ARRAY:
        break; // built while its elements were read
    default:
        value.clear(); // undef and unknown names
        break;
    }
    currentContent.clear();
}

void XeSDXMLParser::Impl::characterDataHandler(const XML_Char* data, int length)
{
    currentContent.append(data, static_cast<size_t>(length));
}

XeSDXMLParser::XeSDXMLParser(bool emitErrors) : impl(std::make_unique<Impl>(emitErrors))
{
}

XeSDXMLParser::~XeSDXMLParser() = default;

void XeSDXMLParser::doReset()
{
    impl->reset();
}

void XeSDXMLParser::parsePart(const char* buf, std::streamsize len)
{
    impl->parsePart(buf, len);
}

int32_t XeSDXMLParser::doParse(std::istream& istr, XeSD& data, int32_t /*maxDepth*/)
{
    return lineMode ? impl->parseLines(istr, data) : impl->parse(istr, data);
}
