#pragma once

// Asset storage. For now only the texts of the shared status codes, which
// logs and messages show for every completion.

#include "xeextstat.h"

#include <cstdint>

class XeAssetStorage
{
public:
    // The text of a status code; "Unknown status" for a code without one.
    static const char* getErrorString(std::int32_t status);
};
