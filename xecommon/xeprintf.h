#pragma once

// printf-style formatting into strings, and the readable text of a system
// error code.

#include <cstdint>
#include <string>

// The formatted text, cut after its first 1023 characters.
std::string format_to_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As format_to_string, then converted from the system's narrow encoding to UTF-8.
std::string format_to_utf8(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The system's message for an error number (errno), or
// "GetLastError() <code> (FormatMessageW() failed with <errno>)" when the
// system has none.
std::wstring windows_error_text(uint32_t error_code);
