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

// The same check for the options a request sets on its easy handle, and
// for the options and results of the transport's multi handles.
inline void check_curl_easy_code(int code, int option)
{
    XeHttp::check_curl_code(code, option);
}
void check_curl_multi_code(int code);
void check_curl_multi_code(int code, int option);
} // namespace XeCore
