#pragma once

// The library-wide libcurl calls that bracket the HTTP service's life.

#include <string>

namespace XeCore
{
namespace XeHttp
{
// libcurl's global initialisation (all features); a failure is logged.
void initialize();
// libcurl's global clean-up.
void cleanup();
// libcurl's version text.
std::string curlVersion();
// Logs a warning with libcurl's text for a non-zero easy code.
void check_curl_code(int code, int option);
} // namespace XeHttp
} // namespace XeCore
