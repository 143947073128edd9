#pragma once

#include "xesdformatter.h"

#include <string>
#include <string_view>

// Writes the notation form, the readable text form used in logs and in
// line-oriented files: one letter or punctuation mark introduces each value,
// strings are single-quoted with escapes, containers use braces and brackets.
//
//   !  undefined        true/false or 1/0  booleans
//   i42  integer        r0.5  real          'text'  string
//   u<36-char id>       d"<ISO-8601 date>"   l"<escaped URI>"
//   b16"0AFF" (FORMAT_HEX_BINARY) or b(2)"<raw bytes>"  binary
//   {'key':value,...}   [value,...]
//
// FORMAT_PRETTY puts map entries on lines of their own, indented four spaces
// per level; an array starts on a new line.
class XeSDNotationFormatter : public XeSDFormatter
{
public:
    using XeSDFormatter::XeSDFormatter;

    int32_t format_impl(const XeSD& data, std::ostream& ostr, int32_t options,
                        uint32_t level) const override;

    // Writes the bytes escaped for use between quotes: control bytes and bytes
    // from 0x7F up as \xNN (or their C letter escape), the single quote and
    // the backslash behind a backslash, everything else as itself.
    static void writeEscaped(std::ostream& ostr, std::string_view text);
    // The same with the double quote behind a backslash too, for the text of
    // a URI, which stands between double quotes.
    static void writeEscapedURI(std::ostream& ostr, std::string_view text);
    static std::string escapeString(std::string_view text);

private:
    int32_t writeValue(XeSDOutputBuffer& out, const XeSD& data, int32_t options, uint32_t level) const;
};
