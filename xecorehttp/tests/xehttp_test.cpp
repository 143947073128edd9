#include "xehttp.h"

#include "xelogcapture.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

TEST(XeHttp, GlobalSetUpVersionAndCodeCheck)
{
    ScopedLogCapture log;
    XeCore::XeHttp::initialize();
    EXPECT_EQ(XeCore::XeHttp::curlVersion().rfind("libcurl/", 0), 0u);

    XeCore::XeHttp::check_curl_code(CURLE_OK, 10002);
    EXPECT_TRUE(log.empty());
    XeCore::XeHttp::check_curl_code(CURLE_OPERATION_TIMEDOUT, 42);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, std::string("libcurl error detected:  ") +
                                                 curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) +
                                                 ", curl_easy_setopt option:  42"),
              1u);
    XeCore::XeHttp::cleanup();
}
