// Dates in ISO 8601 text from replies and files, read as text and from a
// stream; a date that reads is written and read again and must keep its
// time to the hundredth of a second. The input also serves as a date
// pattern, as translated UI texts give.

#include "xedate.h"
#include "xefuzzsupport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    const std::string text(xefuzz::asText(data, size));

    XeDate date;
    const bool parsed = date.fromString(text);
    XeDate streamed;
    std::istringstream in(text);
    streamed.fromStream(in);
    XeDate constructed(text);

    if (parsed)
    {
        const std::string written = date.asString();
        XeDate again;
        xefuzz::require(again.fromString(written), "a written date does not read back", written);
        // Text keeps hundredths: reading it back must give the same time to
        // the hundredth.
        xefuzz::require(std::fabs(again.secondsSinceEpoch() - date.secondsSinceEpoch()) < 0.01,
                        "a date moved by a hundredth or more through its text", written);
        int year, month, day, hour, min, sec;
        date.split(&year, &month, &day, &hour, &min, &sec);
        date.asRFC1123();
    }
    // A pattern the UI would use on the date, and the input itself as the pattern.
    const XeDate sample(1700000000.5);
    sample.toHTTPDateString(text);
    sample.toLocalDateString(text);
    date.toHTTPDateString("%A, %d %b %Y %H:%M:%S");
    return 0;
}
