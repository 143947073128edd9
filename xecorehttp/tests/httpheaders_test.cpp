#include "httpheaders.h"
#include "httpoptions.h"

#include <gtest/gtest.h>

using XeCore::HttpHeaders;
using XeCore::HttpOptions;

TEST(HttpHeaders, FindTakesTheLastPairAndRemoveTheFirst)
{
    HttpHeaders headers;
    headers.append("content-type", "text/plain");
    headers.append("accept", "*/*");
    headers.append("content-type", "application/xesd+xml");

    ASSERT_NE(headers.find("content-type"), nullptr);
    EXPECT_EQ(*headers.find("content-type"), "application/xesd+xml");
    EXPECT_EQ(headers.find("Content-Type"), nullptr);
    EXPECT_EQ(headers.find("content-typ"), nullptr);

    headers.remove("content-type");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers.begin()->first, "accept");
    EXPECT_EQ(*headers.find("content-type"), "application/xesd+xml");

    headers.remove("missing");
    EXPECT_EQ(headers.size(), 2u);
    headers.clear();
    EXPECT_TRUE(headers.empty());
}

TEST(HttpOptions, NewRecordsHoldTheDefaultsAndTheProcessVerifyPeer)
{
    const HttpOptions options;
    EXPECT_FALSE(options.getWantHeaders());
    EXPECT_EQ(options.getTimeout(), 30);
    EXPECT_EQ(options.getTransferTimeout(), 0);
    EXPECT_EQ(options.getRetries(), 5);
    EXPECT_EQ(options.getMinRetryBackoff(), 1000000u);
    EXPECT_EQ(options.getMaxRetryBackoff(), 50000006u);
    EXPECT_TRUE(options.getUseRetryAfter());
    EXPECT_TRUE(options.getFollowRedirects());
    EXPECT_EQ(options.getDNSCacheTimeout(), -1);
    // Certificates are checked unless the application opts out.
    EXPECT_TRUE(options.getSSLVerifyPeer());
    EXPECT_TRUE(options.getSSLVerifyHost());

    HttpOptions::setDefaultSSLVerifyPeer(false);
    EXPECT_FALSE(HttpOptions().getSSLVerifyPeer());
    EXPECT_TRUE(options.getSSLVerifyPeer());
    HttpOptions::setDefaultSSLVerifyPeer(true);
}

TEST(HttpOptions, HeadersOnlyAsksForHeadersAndKeepsCertificateChecks)
{
    HttpOptions options;
    options.setHeadersOnly(true);
    EXPECT_TRUE(options.getHeadersOnly());
    EXPECT_TRUE(options.getWantHeaders());
    EXPECT_TRUE(options.getSSLVerifyPeer());

    HttpOptions other;
    other.setSSLVerifyPeer(false);
    other.setHeadersOnly(false);
    EXPECT_FALSE(other.getWantHeaders());
    EXPECT_FALSE(other.getSSLVerifyPeer());
}
