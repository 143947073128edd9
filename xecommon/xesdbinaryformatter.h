#pragma once

#include "xesdformatter.h"

// Writes the binary form: one tag byte per value, then its payload.
//
//   '!' undefined   '1' true   '0' false
//   'i' 4-byte big-endian integer        'r' 8-byte big-endian IEEE double
//   'u' the 16 id bytes                  'd' 8-byte little-endian double of
//                                            seconds since 1970 (the form's one
//                                            little-endian field)
//   's' / 'l' / 'b' a 4-byte big-endian length, then the string, URI text or
//       bytes
//   '{' count, then per entry 'k', key length, key bytes, value; then '}'
//   '[' count, the elements, ']'
//
// The options and the nesting level change nothing in the bytes written.
class XeSDBinaryFormatter : public XeSDFormatter
{
public:
    using XeSDFormatter::XeSDFormatter;

    int32_t format_impl(const XeSD& data, std::ostream& ostr, int32_t options,
                        uint32_t level) const override;

private:
    int32_t writeValue(XeSDOutputBuffer& out, const XeSD& data) const;
};
