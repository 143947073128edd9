#include "httpstatus.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace XeCore
{
namespace
{
constexpr std::array<const char*, 11> kCoreTexts = {
    "",
    "HTTP error reply status",
    "Services shutting down",
    "Operation canceled",
    "Invalid Content-Range header encountered",
    "Request handle not found",
    "Invalid datatype for argument or option",
    "Option has not been explicitly set",
    "Option is not dynamic and must be set early",
    "Invalid HTTP status code received from server",
    "Could not allocate required resource",
};

struct Reason
{
    int mCode;
    const char* mText;
};

// Sorted by code; the bisection below starts at the middle row (404).
constexpr std::array<Reason, 41> kHttpReasons = {{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested range not satisfiable"},
    {417, "Expectation Failed"},
    {499, "Marrow Catch-All"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
}};

constexpr const char* kUnknown = "Unknown error";

const char* httpReason(int code)
{
    const auto it = std::lower_bound(kHttpReasons.begin(), kHttpReasons.end(), code,
                                     [](const Reason& row, int c) { return row.mCode < c; });
    return it != kHttpReasons.end() && it->mCode == code ? it->mText : kUnknown;
}

// (type, status) pairs that are retried besides the 499..599 HTTP codes.
constexpr std::array<std::pair<HttpStatus::type_enum_t, std::int16_t>, 11> kRetryable = {{
    {HttpStatus::TYPE_CURL_EASY, CURLE_COULDNT_CONNECT},
    {HttpStatus::TYPE_CURL_EASY, CURLE_COULDNT_RESOLVE_PROXY},
    {HttpStatus::TYPE_CURL_EASY, CURLE_COULDNT_RESOLVE_HOST},
    {HttpStatus::TYPE_CURL_EASY, CURLE_SEND_ERROR},
    {HttpStatus::TYPE_CURL_EASY, CURLE_RECV_ERROR},
    {HttpStatus::TYPE_CURL_EASY, CURLE_UPLOAD_FAILED},
    {HttpStatus::TYPE_CURL_EASY, CURLE_OPERATION_TIMEDOUT},
    {HttpStatus::TYPE_CURL_EASY, CURLE_HTTP_POST_ERROR},
    {HttpStatus::TYPE_CURL_EASY, CURLE_PARTIAL_FILE},
    {HttpStatus::TYPE_CORE, CORE_BAD_HTTP_STATUS},
    {HttpStatus::TYPE_CORE, CORE_BAD_CONTENT_RANGE},
}};

std::shared_ptr<HttpStatus::Details> makeDetails(HttpStatus::type_enum_t type, std::int16_t status)
{
    auto details = std::make_shared<HttpStatus::Details>();
    details->mType = type;
    details->mStatus = status;
    return details;
}

std::int16_t statusOfHttpCode(int code)
{
    return code >= 200 && code <= 299 ? CORE_SUCCESS : CORE_REPLY_ERROR;
}
} // namespace

HttpStatus::HttpStatus() : mDetails(makeDetails(TYPE_CORE, CORE_SUCCESS)) {}

HttpStatus::HttpStatus(type_enum_t type, std::int16_t status) : mDetails(makeDetails(type, status)) {}

HttpStatus::HttpStatus(int httpStatus)
    : mDetails(makeDetails(static_cast<type_enum_t>(httpStatus), statusOfHttpCode(httpStatus)))
{
}

HttpStatus::HttpStatus(int httpStatus, const std::string& message) : HttpStatus(httpStatus)
{
    mDetails->mMessage = message;
}

std::string HttpStatus::toString() const
{
    const std::int16_t status = getStatus();
    if (status == 0)
    {
        return std::string();
    }
    const type_enum_t type = getType();
    switch (type)
    {
    case TYPE_CURL_EASY:
        return curl_easy_strerror(static_cast<CURLcode>(status));
    case TYPE_CURL_MULTI:
        return curl_multi_strerror(static_cast<CURLMcode>(status));
    case TYPE_CORE:
        return status >= 0 && static_cast<std::size_t>(status) < kCoreTexts.size() ? kCoreTexts[status]
                                                                                    : kUnknown;
    default:
        break;
    }
    if (isHttpStatus())
    {
        if (type == 499 && !getMessage().empty())
        {
            return getMessage();
        }
        return httpReason(type);
    }
    return kUnknown;
}

std::string HttpStatus::toTerseString() const
{
    const type_enum_t type = getType();
    const unsigned status = static_cast<std::uint16_t>(getStatus());
    switch (type)
    {
    case TYPE_CURL_EASY:
        return "Easy_" + std::to_string(status);
    case TYPE_CURL_MULTI:
        return "Multi_" + std::to_string(status);
    case TYPE_CORE:
        return "Core_" + std::to_string(status);
    default:
        break;
    }
    if (isHttpStatus())
    {
        return "Http_" + std::to_string(type);
    }
    return "Unknown_" + std::to_string(status);
}

std::uint32_t HttpStatus::toPacked() const
{
    return (static_cast<std::uint32_t>(getType()) << 16) |
           static_cast<std::uint32_t>(static_cast<std::int32_t>(getStatus()));
}

std::string HttpStatus::toHex() const
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%08x", toPacked());
    return buffer;
}

bool HttpStatus::isRetryable() const
{
    const type_enum_t type = getType();
    if (type >= 499 && type <= 599)
    {
        return true;
    }
    return std::find(kRetryable.begin(), kRetryable.end(), std::make_pair(type, getStatus())) !=
           kRetryable.end();
}
} // namespace XeCore
