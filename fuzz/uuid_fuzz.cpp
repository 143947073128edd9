// UUIDs in text from replies, files and chat: validated and read the three
// ways the code reads them; a UUID that reads must keep its value through
// its own text.

#include "xefuzzsupport.h"
#include "xeuuid.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    const std::string text(xefuzz::asText(data, size));

    const bool valid = XeUUID::validate(text);
    XeUUID parsed;
    const bool parsedOk = XeUUID::parseUUID(text, &parsed);
    XeUUID set;
    const bool setOk = set.set(text, false);
    xefuzz::require(!valid || (parsedOk && setOk && parsed == set), "a valid UUID did not read the same both ways");

    XeUUID streamed;
    std::istringstream in(text);
    in >> streamed;

    if (setOk)
    {
        xefuzz::require(XeUUID(set.asString()) == set, "a UUID's text does not read back");
    }
    XeUUID named;
    named.generate(text);
    return 0;
}
