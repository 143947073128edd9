#pragma once

#include <cstdint>

// Cheap pseudo-random numbers from one lagged Fibonacci generator per thread.
// Not for cryptographic use.

// In [0, 1).
float rand_unit_float();
double rand_unit_double();
float rand_float();
// In [0, max) for max > 0, in (max, 0] otherwise.
float rand_float(float max);
// In [0, max) for max > 0, in (max, 0] otherwise; 0 for max 0 or 1.
std::int32_t rand_int(std::int32_t max);
// In 0 to 32766.
std::int32_t rand_int();
