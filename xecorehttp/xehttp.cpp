#include "xehttp.h"

#include "xeerror.h"

#include <curl/curl.h>

namespace XeCore
{
namespace XeHttp
{
void initialize()
{
    check_curl_code(curl_global_init(CURL_GLOBAL_ALL), CURL_GLOBAL_ALL);
}

void cleanup()
{
    curl_global_cleanup();
}

std::string curlVersion()
{
    return curl_version();
}

void check_curl_code(int code, int option)
{
    if (code != CURLE_OK)
    {
        XE_WARNS("CoreHttp") << "libcurl error detected:  " << curl_easy_strerror(static_cast<CURLcode>(code))
                   << ", curl_easy_setopt option:  " << option;
    }
}
} // namespace XeHttp

void check_curl_multi_code(int code)
{
    if (code != CURLM_OK)
    {
        XE_WARNS("CoreHttp") << "libcurl multi error detected:  " << curl_multi_strerror(static_cast<CURLMcode>(code));
    }
}

void check_curl_multi_code(int code, int option)
{
    if (code != CURLM_OK)
    {
        XE_WARNS("CoreHttp") << "libcurl multi error detected:  " << curl_multi_strerror(static_cast<CURLMcode>(code))
                             << ", curl_multi_setopt option:  " << option;
    }
}
} // namespace XeCore
