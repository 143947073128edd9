#include "xesdformatter.h"

#include <cmath>
#include <cstdio>
#include <ostream>

XeSDFormatter::XeSDFormatter(bool boolAsWords, const std::string& realFormat, int32_t options)
    : boolAsWords(boolAsWords), realFormat(realFormat), options(options)
{
}

XeSDFormatter::~XeSDFormatter() = default;

int32_t XeSDFormatter::format(const XeSD& data, std::ostream& ostr, int32_t options) const
{
    return format_impl(data, ostr, options, 0);
}

int32_t XeSDFormatter::format(const XeSD& data, std::ostream& ostr) const
{
    return format(data, ostr, options);
}

bool XeSDFormatter::wantsBoolWords(const std::ostream& ostr) const
{
    return boolAsWords || (ostr.flags() & std::ios::boolalpha);
}

void XeSDFormatter::formatReal(XeSD::Real real, std::ostream& ostr) const
{
    // One spelling for the values without digits, whatever the format, that
    // every reader of the text forms takes back.
    if (std::isnan(real))
    {
        ostr << "nan";
        return;
    }
    if (std::isinf(real))
    {
        ostr << (real < 0 ? "-inf" : "inf");
        return;
    }
    if (realFormat.empty())
    {
        ostr << real;
        return;
    }
    // The format is the caller's own, fixed at construction, never outside
    // input. Measure first: a wide format must not be cut short.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(nullptr, 0, realFormat.c_str(), real);
    if (length <= 0)
    {
        return;
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), realFormat.c_str(), real);
#pragma GCC diagnostic pop
    text.resize(static_cast<size_t>(length));
    ostr << text;
}
