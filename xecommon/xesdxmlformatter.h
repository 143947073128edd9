#pragma once

#include "xesdformatter.h"

// Writes the XML form: an "xesd" root element holding one value element.
// Reals are written with 25 significant digits unless realFormat is set;
// Binary values as base64 with encoding="base64"; text escaped with the five
// XML entities. FORMAT_PRETTY indents four spaces per level.
class XeSDXMLFormatter : public XeSDFormatter
{
public:
    using XeSDFormatter::XeSDFormatter;
    using XeSDFormatter::format;

    int32_t format(const XeSD& data, std::ostream& ostr, int32_t options) const override;
    int32_t format_impl(const XeSD& data, std::ostream& ostr, int32_t options,
                        uint32_t level) const override;

    // The text with the five XML entities escaped; other bytes unchanged.
    static std::string escapeString(const std::string& in);
};
