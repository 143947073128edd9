#include "xesdformatter.h"

#include "xesdoutputbuffer.h"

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
    XeSDOutputBuffer out(ostr);
    formatReal(real, out);
}

void XeSDFormatter::formatReal(XeSD::Real real, XeSDOutputBuffer& out) const
{
    // One spelling for the values without digits, whatever the format, that
    // every reader of the text forms takes back.
    if (std::isnan(real))
    {
        out.text("nan");
        return;
    }
    if (std::isinf(real))
    {
        out.text(real < 0 ? "-inf" : "inf");
        return;
    }
    if (realFormat.empty())
    {
        out.real(real);
        return;
    }
    // The format is the caller's own, fixed at construction, never outside
    // input. Measure first: a wide format must not be cut short.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    char small[64];
    const int length = std::snprintf(small, sizeof(small), realFormat.c_str(), real);
    if (length <= 0)
    {
        return;
    }
    if (static_cast<size_t>(length) < sizeof(small))
    {
        out.text(std::string_view(small, static_cast<size_t>(length)));
        return;
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), realFormat.c_str(), real);
#pragma GCC diagnostic pop
    text.resize(static_cast<size_t>(length));
    out.text(text);
}
