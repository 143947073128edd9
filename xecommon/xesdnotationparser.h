#pragma once

#include "xesdparser.h"

#include <cstdint>
#include <istream>
#include <string>

class XeSDStreamReader;

// Reads the notation form written by XeSDNotationFormatter. Beyond what the
// writer produces it accepts: words true/false in any case (or their first
// letter alone), double-quoted strings, raw counted strings s(N)"..." and
// binaries b(N)"...", b64"..." and b16"..." (either case), doubled or missing
// commas, and white space between items.
//
// Nesting is bounded: a depth of -1 (or anything above DEPTH_LIMIT) is taken
// as DEPTH_LIMIT, so hostile input fails cleanly instead of exhausting the
// stack. Counted items are read in bounded chunks, so a declared length never
// allocates more than the bytes actually present.
class XeSDNotationParser : public XeSDParser
{
public:
    static constexpr int32_t DEPTH_LIMIT = 128;

    XeSDNotationParser();
    ~XeSDNotationParser() override;

    // Reads an escaped string up to an unescaped closing character; the
    // opening quote has been consumed already. Escapes: \a \b \f \n \r \t \v,
    // \xNN (a non-hex digit counts as 0), and a backslash before any other
    // character gives that character. Returns the characters consumed,
    // closing one included, or -1 when the stream fails first. Shared with the
    // binary form.
    static int64_t readQuotedString(std::istream& istr, std::string& value, char closing);
    static int64_t readQuotedString(XeSDStreamReader& istr, std::string& value, char closing);

protected:
    int32_t doParse(std::istream& istr, XeSD& data, int32_t maxDepth) override;

private:
    class Reader;
};
