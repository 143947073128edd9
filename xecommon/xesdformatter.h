#pragma once

#include "xerefcount.h"
#include "xesd.h"

#include <cstdint>
#include <iosfwd>
#include <string>

class XeSDOutputBuffer;

// Base of the writers of the serialized forms of XeSD. A write returns the
// number of values written, counted like a parse (1 per value, a container 1
// plus its elements). Held by XePointer; one thread at a time.
//
// A derived writer that overrides the three-argument format hides the
// two-argument one; it brings it back with `using XeSDFormatter::format;`.
class XeSDFormatter : public XeRefCount
{
public:
    // A bit set.
    enum Options : int32_t
    {
        FORMAT_PLAIN = 0,      // compact output
        FORMAT_PRETTY = 1,     // notation and XML: new lines, four spaces per level
        FORMAT_HEX_BINARY = 2, // notation: Binary in base 16 instead of raw bytes
    };

    // realFormat, when not empty, is a printf format taking exactly one
    // double; the text forms then write every Real through it.
    explicit XeSDFormatter(bool boolAsWords = false, const std::string& realFormat = std::string(),
                           int32_t options = FORMAT_HEX_BINARY);
    ~XeSDFormatter() override;

    // Writes the value with the given options; the base writes it at level 0.
    virtual int32_t format(const XeSD& data, std::ostream& ostr, int32_t options) const;
    // Writes the value with the options given at construction.
    int32_t format(const XeSD& data, std::ostream& ostr) const;

    // Writes one value at a nesting level (0 at the top).
    virtual int32_t format_impl(const XeSD& data, std::ostream& ostr, int32_t options,
                                uint32_t level) const = 0;

protected:
    // Booleans as "true"/"false" (also when the stream has boolalpha set),
    // else as 1/0.
    bool wantsBoolWords(const std::ostream& ostr) const;
    // A Real through realFormat when it is set, else through the stream's
    // own double output with its current precision and flags.
    void formatReal(XeSD::Real real, std::ostream& ostr) const;
    void formatReal(XeSD::Real real, XeSDOutputBuffer& out) const;

    bool boolAsWords;
    std::string realFormat;
    int32_t options;
};
