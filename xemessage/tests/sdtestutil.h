#pragma once

// Helpers for the tests of the structured-value message forms.

#include "xesd.h"
#include "xesdserialize.h"
#include "xesdutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Structured values compare by content; a mismatch shows both.
inline testing::AssertionResult sameSD(const XeSD& actual, const XeSD& expected)
{
    if (xesd_equals(actual, expected))
    {
        return testing::AssertionSuccess();
    }
    std::ostringstream text;
    text << actual << " is not " << expected;
    return testing::AssertionFailure() << text.str();
}

inline XeSD binary(std::vector<std::uint8_t> bytes)
{
    return XeSD(XeSD::Binary(std::move(bytes)));
}

inline XeSD binaryOf(const std::string& text)
{
    return XeSD(XeSD::Binary(text.begin(), text.end()));
}
