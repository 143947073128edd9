#pragma once

// Scalar helpers and constants shared by the math library's value types.

#include <cstdint>

constexpr float F_PI = 3.1415926535897932384626433832795f;
constexpr float F_PI_BY_TWO = F_PI * 0.5f;
constexpr float F_TWO_PI = F_PI * 2.f;
constexpr float DEG_TO_RAD = 0.017453292519943295769236907684886f;
constexpr float RAD_TO_DEG = 57.295779513082320876798154814105f;

// Below this a length or an axis counts as zero: degenerate rotations become
// the identity and degenerate vectors become the zero vector.
constexpr float FP_MAG_THRESHOLD = 0.0000001f;

// Linear interpolation: a at u = 0, b at u = 1.
inline float lerp(float a, float b, float u) { return a + (b - a) * u; }

// Maps x from the range x1..x2 onto y1..y2 (not clamped); y1 when the source
// range is empty.
float rescale(float x, float x1, float x2, float y1, float y2);

// Rounds half away from zero at the given number of decimals.
float roundToDecimals(float x, int decimals);
