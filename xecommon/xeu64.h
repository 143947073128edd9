#pragma once

// Unsigned 64-bit values as decimal text, and as doubles.

#include <cstdint>
#include <string>

// Decimal text without leading zeros.
std::string u64_to_string(std::uint64_t value);
// Writes the text of u64_to_string into out: at most size - 1 characters and a
// terminating zero; nothing with a size below 1. Returns out.
char* u64_to_buffer(std::uint64_t value, char* out, std::int32_t size);
// The value of the first run of decimal digits in the text; whatever comes
// before it (a minus sign included) is skipped. Text without a digit logs a
// warning and gives 0. Overflow wraps.
std::uint64_t str_to_U64(const std::string& text);
// The value as a double, exact as far as a double allows.
double u64_to_f64(std::uint64_t value);
