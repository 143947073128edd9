#pragma once

// The one result value of the HTTP library: a kind of code (libcurl easy,
// libcurl multi, this library's own core codes, or an HTTP status code) and
// the code itself, with an optional message and structured detail. Copies
// share one details record, so a message set through one copy shows in all.

#include "xesd.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XeCore
{
// Core status codes (type TYPE_CORE).
enum HttpError : std::int16_t
{
    CORE_SUCCESS = 0,
    CORE_REPLY_ERROR = 1,
    CORE_SHUTTING_DOWN = 2,
    CORE_OP_CANCELED = 3,
    CORE_BAD_CONTENT_RANGE = 4,
    CORE_HANDLE_NOT_FOUND = 5,
    CORE_INVALID_ARG = 6,
    CORE_OPT_NOT_SET = 7,
    CORE_OPT_NOT_DYNAMIC = 8,
    CORE_BAD_HTTP_STATUS = 9,
    CORE_BAD_ALLOC = 10
};

class HttpStatus
{
public:
    typedef std::uint16_t type_enum_t;

    static constexpr type_enum_t TYPE_CURL_EASY = 0;
    static constexpr type_enum_t TYPE_CURL_MULTI = 1;
    static constexpr type_enum_t TYPE_CORE = 2;

    struct Details
    {
        type_enum_t mType = TYPE_CORE;
        std::int16_t mStatus = 0;
        std::string mMessage;
        XeSD mErrorData;
    };

    // Core success.
    HttpStatus();
    HttpStatus(type_enum_t type, std::int16_t status);
    // From an HTTP code: the type is the code, the status 0 for 200..299 and
    // CORE_REPLY_ERROR for every other code.
    explicit HttpStatus(int httpStatus);
    HttpStatus(int httpStatus, const std::string& message);

    // A status is a success exactly when its status field is 0.
    explicit operator bool() const { return mDetails->mStatus == 0; }
    bool operator!() const { return mDetails->mStatus != 0; }

    // Type and status decide; message and error data do not.
    bool operator==(const HttpStatus& rhs) const
    {
        return mDetails->mType == rhs.mDetails->mType && mDetails->mStatus == rhs.mDetails->mStatus;
    }
    bool operator!=(const HttpStatus& rhs) const { return !(*this == rhs); }

    type_enum_t getType() const { return mDetails->mType; }
    std::int16_t getStatus() const { return mDetails->mStatus; }
    const std::string& getMessage() const { return mDetails->mMessage; }
    void setMessage(const std::string& message) { mDetails->mMessage = message; }
    const XeSD& getErrorData() const { return mDetails->mErrorData; }
    void setErrorData(const XeSD& data) { mDetails->mErrorData = data; }

    bool isHttpStatus() const { return mDetails->mType >= 100 && mDetails->mType <= 999; }

    // Readable text: empty for a success, else the libcurl, core or HTTP
    // reason text, "Unknown error" when there is none.
    std::string toString() const;
    // "Easy_", "Multi_", "Core_", "Http_" or "Unknown_" and the number.
    std::string toTerseString() const;
    // Eight lower-case hex digits of toPacked().
    std::string toHex() const;
    // The type in the upper 16 bits, the sign-extended status ORed in.
    std::uint32_t toPacked() const;
    // Whether a failed request with this status is worth another attempt.
    bool isRetryable() const;

private:
    std::shared_ptr<Details> mDetails;
};
} // namespace XeCore
