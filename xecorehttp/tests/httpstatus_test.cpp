#include "httpstatus.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

using XeCore::HttpStatus;

namespace
{
constexpr HttpStatus::type_enum_t kCore = HttpStatus::TYPE_CORE;
constexpr HttpStatus::type_enum_t kEasy = HttpStatus::TYPE_CURL_EASY;

struct TextCase
{
    const char* name;
    HttpStatus status;
    std::string text;
    std::string terse;
};
} // namespace

TEST(HttpStatus, TextFormsFollowTypeAndCode)
{
    const TextCase cases[] = {
        {"http 200", HttpStatus(200), "", "Http_200"},
        {"http 404", HttpStatus(404), "Not Found", "Http_404"},
        {"http 100, first row", HttpStatus(100), "Continue", "Http_100"},
        {"http 505, last row", HttpStatus(505), "HTTP Version not supported", "Http_505"},
        {"http 499 with message", HttpStatus(499, "grid says no"), "grid says no", "Http_499"},
        {"http 499 without message", HttpStatus(499), "Marrow Catch-All", "Http_499"},
        {"http 500 ignores its message", HttpStatus(500, "detail"), "Internal Server Error", "Http_500"},
        {"http 418", HttpStatus(418), "Unknown error", "Http_418"},
        {"core 2", HttpStatus(kCore, 2), "Services shutting down", "Core_2"},
        {"core 3", HttpStatus(kCore, 3), "Operation canceled", "Core_3"},
        {"core 10", HttpStatus(kCore, 10), "Could not allocate required resource", "Core_10"},
        {"core 11", HttpStatus(kCore, 11), "Unknown error", "Core_11"},
        {"core -1 prints unsigned", HttpStatus(kCore, -1), "Unknown error", "Core_65535"},
        {"easy 28", HttpStatus(kEasy, 28), curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), "Easy_28"},
        {"multi 1", HttpStatus(HttpStatus::TYPE_CURL_MULTI, 1), curl_multi_strerror(CURLM_BAD_HANDLE),
         "Multi_1"},
        {"type 50", HttpStatus(50, 7), "Unknown error", "Unknown_7"},
        {"success of any type is empty", HttpStatus(kEasy, 0), "", "Easy_0"},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status.toString(), c.text);
        EXPECT_EQ(c.status.toTerseString(), c.terse);
    }
}

TEST(HttpStatus, PackedAndHexFormsPutTheTypeAboveTheSignExtendedStatus)
{
    EXPECT_EQ(HttpStatus(404).toHex(), "01940001");
    EXPECT_EQ(HttpStatus(kCore, 3).toHex(), "00020003");
    EXPECT_EQ(HttpStatus(404, 1).toPacked(), 0x01940001u);
    EXPECT_EQ(HttpStatus(1, -1).toPacked(), 0xFFFFFFFFu);
    EXPECT_EQ(HttpStatus(1, -1).toHex(), "ffffffff");
}

TEST(HttpStatus, RetryableForServerErrorsAndTransientTransportFailures)
{
    const struct
    {
        HttpStatus status;
        bool retryable;
    } cases[] = {
        {HttpStatus(499), true},          {HttpStatus(503), true},
        {HttpStatus(599), true},          {HttpStatus(kEasy, 28), true},
        {HttpStatus(kEasy, 7), true},     {HttpStatus(kEasy, 18), true},
        {HttpStatus(kCore, 4), true},     {HttpStatus(kCore, 9), true},
        {HttpStatus(498), false},         {HttpStatus(600), false},
        {HttpStatus(404), false},         {HttpStatus(kCore, 3), false},
        {HttpStatus(kEasy, 1), false},    {HttpStatus(HttpStatus::TYPE_CURL_MULTI, 28), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status.toTerseString());
        EXPECT_EQ(c.status.isRetryable(), c.retryable);
    }
}

TEST(HttpStatus, OnlyTwoHundredsAreHttpSuccesses)
{
    const struct
    {
        int code;
        bool success;
    } cases[] = {{101, false}, {200, true}, {204, true}, {299, true}, {302, false}, {404, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        const HttpStatus status(c.code);
        EXPECT_EQ(static_cast<bool>(status), c.success);
        EXPECT_TRUE(status.isHttpStatus());
        EXPECT_EQ(status.getType(), c.code);
    }
    EXPECT_TRUE(static_cast<bool>(HttpStatus()));
    EXPECT_FALSE(HttpStatus(kCore, 2).isHttpStatus());
}

TEST(HttpStatus, CopiesShareDetailsAndCompareByTypeAndCode)
{
    HttpStatus original(503);
    HttpStatus copy = original;
    copy.setMessage("busy");
    EXPECT_EQ(original.getMessage(), "busy");

    EXPECT_EQ(HttpStatus(503, "other"), original);
    EXPECT_NE(HttpStatus(kCore, 1), original);
    // A new status never shares the record of another.
    HttpStatus fresh(503);
    fresh.setMessage("mine");
    EXPECT_EQ(original.getMessage(), "busy");
}
