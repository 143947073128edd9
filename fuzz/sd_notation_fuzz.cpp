// The structured-value notation text, as it arrives from the network or a cache
// file: parsed with and without a byte limit, then formatted and parsed again.

#include "xefuzzsupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    // The input's length picks the formatting options, so every option set
    // meets every kind of input without spending input bytes on it.
    xefuzz::checkSDForm(xefuzz::SDForm::Notation, xefuzz::asText(data, size), static_cast<int32_t>(size % 4));
    return 0;
}
