#pragma once

#include "xesdformatter.h"

// Writes the XML form: an "xesd" root element holding one value element.
// Reals are written with 25 significant digits unless realFormat is set;
// Binary values as base64 with encoding="base64"; text escaped with the five
// XML entities and "&#13;" for a carriage return. Text that XML 1.0 cannot
// hold (control characters other than tab and line ends, bytes that are not
// UTF-8) is written as base64 with encoding="base64" on its string, key or
// uri element, so every document written reads back to the same value.
// FORMAT_PRETTY indents four spaces per level.
class XeSDXMLFormatter : public XeSDFormatter
{
public:
    using XeSDFormatter::XeSDFormatter;
    using XeSDFormatter::format;

    int32_t format(const XeSD& data, std::ostream& ostr, int32_t options) const override;
    int32_t format_impl(const XeSD& data, std::ostream& ostr, int32_t options,
                        uint32_t level) const override;

    // The text with the five XML entities and the carriage return escaped;
    // other bytes unchanged.
    static std::string escapeString(const std::string& in);

private:
    int32_t writeValue(XeSDOutputBuffer& out, const XeSD& data, int32_t options, uint32_t level) const;
};
