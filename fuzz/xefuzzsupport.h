#pragma once

// Helpers shared by the fuzz programs: quiet logging that still reports a
// fatal record, a failed-invariant stop that libFuzzer records as a crash,
// a scratch file for readers that only take paths, and small parse helpers.

#include "xesd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xefuzz
{
// Once per process: warnings and above are formatted (their code runs) but
// go nowhere; an error record, which ends the process, is printed first so
// the crash report says why.
void init();

// Stops the run as a crash with the given reason when ok is false.
void require(bool ok, const char* what);
// The same, naming the text the invariant is about.
void require(bool ok, const char* what, const std::string& text);
// The same, printing both values in notation form.
void requireEqual(const XeSD& first, const XeSD& second, const char* what, double realTolerance = 0.0);

// A path in a private scratch folder (removed at exit) that the program
// rewrites for each input, for readers that take a file name.
const std::string& scratchPath(const std::string& name);
// Replaces the scratch file's contents.
void writeScratch(const std::string& path, std::string_view bytes);

// Structured values equal in type and content, where a NaN equals a NaN (a
// value that went through a text form keeps its NaN, which == would deny)
// and dates are equal to the hundredth of a second (their text's
// resolution).
// With a tolerance, reals may also differ by that fraction of the larger.
bool sameValue(const XeSD& first, const XeSD& second, double realTolerance = 0.0);

// The three serial forms of a structured value.
enum class SDForm
{
    Notation,
    Binary,
    XML
};

// Whether the value holds something the form's reader is meant to drop, so
// that it cannot come back: only a map entry with an empty key through the
// XML form, whose reader skips it. The round-trip checks skip such values and
// hold the writers to everything else.
bool hasKnownRoundTripGap(const XeSD& value, SDForm form);

// Parses bytes in one form as outside input arrives: without a byte limit,
// with the exact limit (which must give the same result) and with a limit
// that cuts the input short. When the input parses, the value is formatted
// with the given options and parsed again, which must give an equal value.
// Returns the parsed value (undefined when the parse failed).
XeSD checkSDForm(SDForm form, std::string_view bytes, int32_t options);

// Reads a serialized value as a reply or file would be read: header line or
// not, at most the input's length. False when it does not parse.
bool readValue(std::string_view bytes, XeSD& value);

// The bytes compressed with zlib's deflate in a zlib wrapper, or a gzip one.
std::string deflated(std::string_view bytes, bool gzip = false);

inline std::string_view asText(const uint8_t* data, size_t size)
{
    return std::string_view(reinterpret_cast<const char*>(data), size);
}
} // namespace xefuzz
