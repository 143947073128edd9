#include "httpoprequest.h"

#include "bufferarray.h"
#include "httplibcurl.h"
#include "httpstandserver.h"
#include "httptestsupport.h"

#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace XeCore;

namespace
{
HttpStatus core(HttpError code)
{
    return HttpStatus(HttpStatus::TYPE_CORE, code);
}

// Hands a prepared request to libcurl directly and finishes it the way the
// transport does: libcurl's result, else the HTTP code, then completion.
class OpRequestTest : public HttpServiceTest
{
protected:
    typedef std::function<void(HttpOpRequest&)> setup_fn;

    HttpOpRequest::ptr_t prepare(const setup_fn& setup)
    {
        auto op = std::make_shared<HttpOpRequest>();
        setup(*op);
        op->setReplyTarget(nullptr, mCapture);
        EXPECT_TRUE(op->prepareRequest(&service()));
        return op;
    }

    CURLcode perform(const HttpOpRequest::ptr_t& op)
    {
        const CURLcode code = curl_easy_perform(op->mCurlHandle);
        if (op->getStatus() && code != CURLE_OK)
        {
            op->setStatus(HttpStatus(HttpStatus::TYPE_CURL_EASY, code));
        }
        if (op->getStatus())
        {
            long http = 0;
            curl_easy_getinfo(op->mCurlHandle, CURLINFO_RESPONSE_CODE, &http);
            op->setStatus(HttpStatus(static_cast<int>(http)));
        }
        service().getTransport().getHandleCache().returnHandle(op->mCurlHandle);
        op->mCurlHandle = nullptr;
        op->stageFromActive(&service());
        return code;
    }

    // What the request's handler was given.
    struct Captured : public HttpHandler
    {
        void onCompleted(HttpHandle, HttpResponse* response) override
        {
            mStatus = response->getStatus();
            mMethod = response->getRequestMethod();
            response->getRange(&mOffset, &mLength, &mFull);
            mHeaders = response->getHeaders();
            mBody = response->getBodySize();
        }
        HttpStatus mStatus;
        std::string mMethod;
        std::uint32_t mOffset = 0, mLength = 0, mFull = 0;
        HttpHeaders::ptr_t mHeaders;
        std::uint64_t mBody = 0;
    };

    std::shared_ptr<Captured> mCapture = std::make_shared<Captured>();
};

long longOption(const HttpOpRequest& op, int option)
{
    const auto* value = op.findOptionSet(option);
    return value && std::holds_alternative<long>(*value) ? std::get<long>(*value) : -999;
}

std::vector<std::string> headerNames(const httpstand::Request& request)
{
    std::vector<std::string> names;
    for (const auto& h : request.headers)
    {
        names.push_back(h.first);
    }
    return names;
}

std::size_t feedHeader(const HttpOpRequest::ptr_t& op, std::string line)
{
    return HttpOpRequest::headerCallback(line.data(), 1, line.size(), op->getOrCreateHandle());
}
} // namespace

TEST_F(OpRequestTest, HeaderListAsTheServerReceivesIt)
{
    httpstand::Server server;
    auto callerHeaders = std::make_shared<HttpHeaders>();
    callerHeaders->append("X-First", "1");
    callerHeaders->append("X-Second", "2");
    const std::string url = server.url("/cap");
    const struct
    {
        const char* name;
        setup_fn setup;
        std::vector<std::string> list;
        const char* range; // null: no Range header
        bool scansRange;
    } cases[] = {
        {"post without body", [&](HttpOpRequest& op) { op.setupPost(0, url, nullptr, nullptr, nullptr); },
         {"Expect:", "Connection: keep-alive", "Keep-alive: 300", "Pragma:"}, nullptr, false},
        {"ranged get", [&](HttpOpRequest& op) { op.setupGetRange(0, url, 100, 50, nullptr, nullptr); },
         {"Connection: keep-alive", "Keep-alive: 300", "Range: bytes=100-149", "Pragma:"}, "bytes=100-149", true},
        {"open range", [&](HttpOpRequest& op) { op.setupGetRange(0, url, 100, 0, nullptr, nullptr); },
         {"Connection: keep-alive", "Keep-alive: 300", "Range: bytes=100-", "Pragma:"}, "bytes=100-", true},
        {"whole entity", [&](HttpOpRequest& op) { op.setupGetRange(0, url, 0, 0, nullptr, nullptr); },
         {"Connection: keep-alive", "Keep-alive: 300", "Pragma:"}, nullptr, false},
        {"range end beyond 32 bits",
         [&](HttpOpRequest& op) { op.setupGetRange(0, url, 0xFFFFFF00u, 0x200, nullptr, nullptr); },
         {"Connection: keep-alive", "Keep-alive: 300", "Range: bytes=4294967040-4294967551", "Pragma:"},
         "bytes=4294967040-4294967551", true},
        {"caller headers last", [&](HttpOpRequest& op) { op.setupPut(0, url, nullptr, nullptr, callerHeaders); },
         {"Expect:", "Connection: keep-alive", "Keep-alive: 300", "Pragma:", "X-First: 1", "X-Second: 2"}, nullptr,
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.requestCount();
        const HttpOpRequest::ptr_t op = prepare(c.setup);
        EXPECT_EQ(op->getHeaderList(), c.list);
        EXPECT_EQ((op->mProcFlags & HttpOpRequest::FLAG_SCAN_RANGE) != 0, c.scansRange);
        EXPECT_EQ(perform(op), CURLE_OK);
        ASSERT_EQ(server.requestCount(), before + 1);
        const httpstand::Request seen = server.requests().back();
        EXPECT_EQ(seen.header("Expect"), nullptr);
        EXPECT_EQ(seen.header("Pragma"), nullptr);
        ASSERT_NE(seen.header("Connection"), nullptr);
        EXPECT_EQ(*seen.header("Connection"), "keep-alive");
        ASSERT_NE(seen.header("Keep-alive"), nullptr);
        if (c.range)
        {
            ASSERT_NE(seen.header("Range"), nullptr);
            EXPECT_EQ(*seen.header("Range"), c.range);
        }
        else
        {
            EXPECT_EQ(seen.header("Range"), nullptr);
        }
        if (seen.method == "POST" || seen.method == "PUT")
        {
            ASSERT_NE(seen.header("Content-Length"), nullptr);
            EXPECT_EQ(*seen.header("Content-Length"), "0");
        }
        if (c.list.back() == "X-Second: 2")
        {
            // After the list's own lines, in the caller's order (libcurl
            // adds what it computes, such as the length, behind them).
            const auto names = headerNames(seen);
            const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
            EXPECT_LT(at("Keep-alive"), at("X-First"));
            EXPECT_EQ(at("X-First") + 1, at("X-Second"));
            EXPECT_LT(at("X-Second"), static_cast<long>(names.size()));
        }
    }
}

TEST_F(OpRequestTest, OptionsGiveTimeoutsRedirectsAndChecks)
{
    const policy_t piped = service().createPolicyClass();
    ASSERT_TRUE(service().setPolicyOption(PolicyOption::PipeliningDepth, piped, 4, nullptr));
    const auto options = [](std::function<void(HttpOptions&)> set)
    {
        auto o = std::make_shared<HttpOptions>();
        set(*o);
        return o;
    };
    const struct
    {
        const char* name;
        policy_t pclass;
        HttpOptions::ptr_t options;
        long connect, transfer, verifyPeer, verifyHost;
        bool headerCallback;
    } cases[] = {
        {"no options", 0, nullptr, 30, 30, 1, 2, false},
        {"timeout 45, transfer 0", 0, options([](HttpOptions& o) { o.setTimeout(45); o.setTransferTimeout(0); }), 45,
         45, 1, 2, true},
        {"timeout 5000", 0, options([](HttpOptions& o) { o.setTimeout(5000); }), 3600, 3600, 1, 2, true},
        {"transfer 5000", 0, options([](HttpOptions& o) { o.setTransferTimeout(5000); }), 30, 3600, 1, 2, true},
        {"pipelined class", piped, options([](HttpOptions& o) { o.setTimeout(20); o.setTransferTimeout(40); }), 20,
         80, 1, 2, true},
        {"checks turned off",
         0, options([](HttpOptions& o) { o.setSSLVerifyPeer(false); o.setSSLVerifyHost(false); o.setUseRetryAfter(false); }),
         30, 30, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HttpOpRequest::ptr_t op =
            prepare([&](HttpOpRequest& r) { r.setupGet(c.pclass, "http://127.0.0.1:9/", c.options, nullptr); });
        EXPECT_EQ(longOption(*op, CURLOPT_CONNECTTIMEOUT), c.connect);
        EXPECT_EQ(longOption(*op, CURLOPT_TIMEOUT), c.transfer);
        EXPECT_EQ(longOption(*op, CURLOPT_MAXREDIRS), 10);
        EXPECT_EQ(longOption(*op, CURLOPT_FOLLOWLOCATION), 1);
        EXPECT_EQ(longOption(*op, CURLOPT_SSL_VERIFYPEER), c.verifyPeer);
        EXPECT_EQ(longOption(*op, CURLOPT_SSL_VERIFYHOST), c.verifyHost);
        EXPECT_EQ(op->findOptionSet(CURLOPT_HEADERFUNCTION) != nullptr, c.headerCallback);
        EXPECT_EQ(op->findOptionSet(CURLOPT_HTTP_VERSION), nullptr);
        service().getTransport().getHandleCache().returnHandle(op->mCurlHandle);
        op->mCurlHandle = nullptr;
    }

    // Pipelined classes ask for HTTP/2 when the environment says so; other
    // classes never do.
    setenv("VIEWERASSET", "1", 1);
    for (const policy_t pclass : {piped, policy_t(0)})
    {
        const HttpOpRequest::ptr_t op =
            prepare([&](HttpOpRequest& r) { r.setupGet(pclass, "http://127.0.0.1:9/", nullptr, nullptr); });
        EXPECT_EQ(longOption(*op, CURLOPT_HTTP_VERSION), pclass == piped ? 3 : -999);
    }
    unsetenv("VIEWERASSET");

    // The process-wide opt-out turns both checks off for requests without
    // options of their own.
    HttpOptions::setDefaultSSLVerifyPeer(false);
    const HttpOpRequest::ptr_t op = prepare([](HttpOpRequest& r) { r.setupGet(0, "http://127.0.0.1:9/", nullptr, nullptr); });
    HttpOptions::setDefaultSSLVerifyPeer(true);
    EXPECT_EQ(longOption(*op, CURLOPT_SSL_VERIFYPEER), 0);
    EXPECT_EQ(longOption(*op, CURLOPT_SSL_VERIFYHOST), 0);
    EXPECT_EQ(op->findOptionSet(CURLOPT_PROXY), nullptr);
    EXPECT_EQ(op->findOptionSet(CURLOPT_CAINFO), nullptr);

    // The service-wide proxy and certificate locations.
    ASSERT_TRUE(service().setPolicyOption(PolicyOption::HttpProxy, POLICY_CLASS_GLOBAL, std::string("127.0.0.1:3128"), nullptr));
    ASSERT_TRUE(service().setPolicyOption(PolicyOption::CaFile, POLICY_CLASS_GLOBAL, std::string("/certs/ca.pem"), nullptr));
    ASSERT_TRUE(service().setPolicyOption(PolicyOption::CaPath, POLICY_CLASS_GLOBAL, std::string("/certs"), nullptr));
    const HttpOpRequest::ptr_t global = prepare([](HttpOpRequest& r) { r.setupGet(0, "http://127.0.0.1:9/", nullptr, nullptr); });
    const auto text = [&](int option)
    {
        const auto* value = global->findOptionSet(option);
        return value && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : std::string("-");
    };
    EXPECT_EQ(text(CURLOPT_PROXY), "127.0.0.1:3128");
    EXPECT_EQ(longOption(*global, CURLOPT_PROXYTYPE), CURLPROXY_HTTP);
    EXPECT_EQ(text(CURLOPT_CAINFO), "/certs/ca.pem");
    EXPECT_EQ(text(CURLOPT_CAPATH), "/certs");
}

TEST_F(OpRequestTest, ReplyHeaderLinesAreParsed)
{
    const struct
    {
        const char* name;
        std::vector<std::string> lines;
        std::uint32_t offset;
        std::uint64_t length, full;
        HttpStatus status;
        std::int32_t retryAfter;
    } cases[] = {
        {"range", {"Content-Range: bytes 0-99/1000\r\n"}, 0, 100, 1000, HttpStatus(), 0},
        {"unknown total", {"content-range:\tBYTES 5-9/*\n"}, 5, 5, 0, HttpStatus(), 0},
        {"first after last", {"Content-Range: bytes 100-99/1000\r\n"}, 0, 0, 0, core(CORE_BAD_CONTENT_RANGE), 0},
        {"last at the total", {"Content-Range: bytes 0-1000/1000\r\n"}, 0, 0, 0, core(CORE_BAD_CONTENT_RANGE), 0},
        {"status line resets", {"Content-Range: bytes 0-1000/1000\r\n", "HTTP/1.1 200 OK\r\n"}, 0, 0, 0,
         HttpStatus(), 0},
        {"retry after", {"Retry-After: 120\r\n"}, 0, 0, 0, HttpStatus(), 120},
        {"retry after zero", {"Retry-After: 0\r\n"}, 0, 0, 0, HttpStatus(), 0},
        {"retry after negative", {"Retry-After: -5\r\n"}, 0, 0, 0, HttpStatus(), 0},
        {"retry after date", {"Retry-After: Fri, 31 Dec 1999 23:59:59 GMT\r\n"}, 0, 0, 0, HttpStatus(), 0},
        {"retry after cleared by a new response", {"Retry-After: 7\r\n", "HTTP/1.1 503 x\r\n"}, 0, 0, 0,
         HttpStatus(), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto op = std::make_shared<HttpOpRequest>();
        auto options = std::make_shared<HttpOptions>();
        options->setWantHeaders(true);
        op->setupGetRange(0, "http://127.0.0.1:9/", 0, 100, options, nullptr);
        feedHeader(op, "HTTP/1.1 206 Partial Content\r\n");
        for (const std::string& line : c.lines)
        {
            EXPECT_EQ(feedHeader(op, line), line.size());
        }
        EXPECT_EQ(op->mReplyOffset, c.offset);
        EXPECT_EQ(op->mReplyLength, c.length);
        EXPECT_EQ(op->mReplyFullLength, c.full);
        EXPECT_EQ(op->getStatus(), c.status);
        EXPECT_EQ(op->mReplyRetryAfter, c.retryAfter);
    }
}

TEST_F(OpRequestTest, SavedHeadersAndOddRanges)
{
    auto op = std::make_shared<HttpOpRequest>();
    auto options = std::make_shared<HttpOptions>();
    options->setWantHeaders(true);
    op->setupGetRange(0, "http://127.0.0.1:9/", 0, 100, options, nullptr);
    ScopedLogCapture log;
    for (const char* line : {"HTTP/1.1 200 OK\r\n", "  Content-TYPE \t: Text/Plain\r\n", "  Odd Line Here\r\n",
                             "Content-Range: items 0-99/1000\r\n", "\r\n"})
    {
        feedHeader(op, line);
    }
    ASSERT_TRUE(op->mReplyHeaders);
    const std::vector<HttpHeaders::header_t> expected = {
        {"content-type", "Text/Plain"}, {"Odd Line Here", ""}, {"content-range", "items 0-99/1000"}};
    EXPECT_EQ(std::vector<HttpHeaders::header_t>(op->mReplyHeaders->begin(), op->mReplyHeaders->end()), expected);
    EXPECT_EQ(op->mReplyLength, 0u);
    EXPECT_TRUE(op->getStatus());
    EXPECT_EQ(log.count(XeError::LEVEL_INFO,
                        "Problem parsing odd Content-Range header:  'Content-Range: items 0-99/1000'.  Ignoring."),
              1u);
}

TEST_F(OpRequestTest, RedirectsKeepOnlyTheLastResponsesHeaders)
{
    httpstand::Server server(
        [](const httpstand::Request& request)
        {
            httpstand::Reply reply;
            if (request.target == "/first")
            {
                reply.status = 302;
                reply.reason = "Found";
                reply.headers = {"Location: /second", "X-From-First: yes"};
            }
            else
            {
                reply.headers = {"X-From-Second: yes"};
                reply.body = "done";
            }
            return reply;
        });
    auto options = std::make_shared<HttpOptions>();
    options->setWantHeaders(true);
    const HttpOpRequest::ptr_t op =
        prepare([&](HttpOpRequest& r) { r.setupGet(0, server.url("/first"), options, nullptr); });
    EXPECT_EQ(perform(op), CURLE_OK);
    EXPECT_EQ(op->getStatus(), HttpStatus(200));
    ASSERT_TRUE(op->mReplyHeaders);
    EXPECT_EQ(op->mReplyHeaders->find("x-from-first"), nullptr);
    ASSERT_NE(op->mReplyHeaders->find("x-from-second"), nullptr);
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(OpRequestTest, ContentRangeMustMatchTheBodyOfARangedGet)
{
    httpstand::Reply reply;
    reply.status = 206;
    reply.reason = "Partial Content";
    reply.headers = {"Content-Range: bytes 0-99/1000"};
    httpstand::Server server(httpstand::always(reply));
    const struct
    {
        const char* name;
        std::size_t bodySize;
        bool ranged;
        HttpStatus status;
        std::uint32_t length;
    } cases[] = {
        {"ranged, short body", 50, true, core(CORE_BAD_CONTENT_RANGE), 100},
        {"plain get, same reply", 50, false, HttpStatus(206), 0},
        {"ranged, whole range", 100, true, HttpStatus(206), 100},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reply.body = std::string(c.bodySize, 'b');
        server.setScenario(httpstand::always(reply));
        const HttpOpRequest::ptr_t op = prepare(
            [&](HttpOpRequest& r)
            {
                if (c.ranged)
                {
                    r.setupGetRange(0, server.url("/asset"), 0, 100, nullptr, nullptr);
                }
                else
                {
                    r.setupGet(0, server.url("/asset"), nullptr, nullptr);
                }
            });
        EXPECT_EQ(perform(op), CURLE_OK);
        op->notifyHandler(mRequest.get());
        EXPECT_EQ(mCapture->mStatus, c.status);
        EXPECT_EQ(mCapture->mMethod, "GET");
        EXPECT_EQ(mCapture->mLength, c.length);
        EXPECT_EQ(mCapture->mBody, c.bodySize);
    }
}

TEST_F(OpRequestTest, BodyCallbacksStayInsideTheBody)
{
    httpstand::Server server;
    BufferArray* body = new BufferArray();
    body->append("0123456789", 10);
    const HttpOpRequest::ptr_t op =
        prepare([&](HttpOpRequest& r) { r.setupPost(0, server.url("/upload"), body, nullptr, nullptr); });
    body->release();
    const struct
    {
        std::int64_t offset;
        int origin;
        int result;
        std::uint64_t position;
    } seeks[] = {
        {10, SEEK_SET, CURL_SEEKFUNC_CANTSEEK, 0}, {9, SEEK_SET, CURL_SEEKFUNC_OK, 9},
        {-4, SEEK_CUR, CURL_SEEKFUNC_OK, 5},        {-1, SEEK_END, CURL_SEEKFUNC_OK, 9},
        {0, SEEK_END, CURL_SEEKFUNC_CANTSEEK, 9},   {0, 7, CURL_SEEKFUNC_CANTSEEK, 9},
        {-1, SEEK_SET, CURL_SEEKFUNC_CANTSEEK, 9},  {0, SEEK_SET, CURL_SEEKFUNC_OK, 0},
    };
    for (const auto& s : seeks)
    {
        SCOPED_TRACE(std::to_string(s.offset) + " from " + std::to_string(s.origin));
        EXPECT_EQ(HttpOpRequest::seekCallback(op->getOrCreateHandle(), s.offset, s.origin), s.result);
        EXPECT_EQ(op->mCurlBodyPos, s.position);
    }
    EXPECT_EQ(perform(op), CURLE_OK);
    EXPECT_EQ(server.requests().back().body, "0123456789");
}

TEST_F(OpRequestTest, TraceOutputDependsOnTheLevel)
{
    std::string data = "GET\r\n";
    data += '\x01';
    data += std::string(300, 'z');
    const std::string scrubbed = "GET   " + std::string(194, 'z');
    const std::string hexed = "GET%0D%0A%01" + std::string(194, 'z');
    EXPECT_EQ(HttpOpRequest::escapeDebugData(data.data(), data.size(), true), scrubbed);
    EXPECT_EQ(HttpOpRequest::escapeDebugData(data.data(), data.size(), false), hexed);
    EXPECT_EQ(HttpOpRequest::escapeDebugData(data.data(), 3, false), "GET");

    const struct
    {
        int level;
        int type;
        const char* expected; // null: nothing logged
    } cases[] = {
        {2, CURLINFO_DATA_IN, "Type:  DATAIN, Data:  306 Bytes"},
        {2, CURLINFO_DATA_OUT, "Type:  DATAOUT, Data:  306 Bytes"},
        {3, CURLINFO_DATA_IN, "Type:  DATAIN, Data:  GET%0D%0A%01zzz"},
        {2, CURLINFO_HEADER_OUT, "Type:  HEADEROUT, Data:  GET   zzz"},
        {3, CURLINFO_SSL_DATA_IN, nullptr},
        {2, -1, "Type:  HEADEROUT, Data:  GET / HTTP/1.1  Authorization: <hidden>  Cookie: <hidden>  Accept: */*  "},
        {1, CURLINFO_TEXT, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected ? c.expected : "silent");
        auto op = std::make_shared<HttpOpRequest>();
        op->setTracing(c.level);
        ScopedLogCapture log;
        // Credentials in header lines never reach the log.
        std::string input = data;
        int type = c.type;
        if (type < 0)
        {
            type = CURLINFO_HEADER_OUT;
            input = "GET / HTTP/1.1\r\nAuthorization: Bearer s3cret\r\nCookie: session=abc\r\nAccept: */*\r\n";
        }
        EXPECT_EQ(HttpOpRequest::debugCallback(nullptr, type, input.data(), input.size(), op->getOrCreateHandle()), 0);
        EXPECT_EQ(log.count("s3cret") + log.count("session=abc"), 0u);
        EXPECT_EQ(log.count("TRACE, LibcurlDebug, Handle:  "), c.expected ? 1u : 0u);
        if (c.expected)
        {
            EXPECT_EQ(log.count(c.expected), 1u);
        }
    }
}

TEST_F(OpRequestTest, CertificateHookDecidesOverTls)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("httpoprequest"));
    httpstand::TlsFiles files;
    ASSERT_TRUE(httpstand::Server::makeCertificate(dir.dir(), files));
    // A server per case: a kept connection or TLS session would skip the
    // handshake, and with it the check.
    std::unique_ptr<httpstand::Server> server;

    bool accept = false;
    int calls = 0;
    ASSERT_TRUE(service().setPolicyOption(
        PolicyOption::SslVerifyCallback, POLICY_CLASS_GLOBAL,
        policy_callback_t([&](const std::string& url, const HttpHandler::ptr_t&, void* ctx)
                          {
                              ++calls;
                              EXPECT_NE(ctx, nullptr);
                              EXPECT_EQ(url, server->url("/secure"));
                              return accept ? HttpStatus() : core(CORE_INVALID_ARG);
                          }),
        nullptr));
    const struct
    {
        const char* name;
        bool accept;
        bool verifyPeer;
        bool transferred;
        HttpStatus status;
    } cases[] = {
        {"refused, peer checked", false, true, false, core(CORE_INVALID_ARG)},
        {"accepted, peer checked", true, true, true, HttpStatus(200)},
        // Without the peer check the transfer goes on, but the failed check
        // still stands at the end.
        {"refused, peer not checked", false, false, true, core(CORE_INVALID_ARG)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        accept = c.accept;
        calls = 0;
        server = std::make_unique<httpstand::Server>(httpstand::always(httpstand::Reply()), &files);
        auto options = std::make_shared<HttpOptions>();
        options->setSSLVerifyPeer(c.verifyPeer);
        const HttpOpRequest::ptr_t op =
            prepare([&](HttpOpRequest& r) { r.setupGet(0, server->url("/secure"), options, nullptr); });
        const CURLcode code = perform(op);
        EXPECT_EQ(code == CURLE_OK, c.transferred) << curl_easy_strerror(code);
        EXPECT_EQ(server->requestCount(), c.transferred ? 1u : 0u);
        EXPECT_EQ(op->getStatus(), c.status);
        EXPECT_GE(calls, 1);
    }
}

TEST(EasyHandleCache, FirstReturnBecomesTheTemplate)
{
    HttpLibcurl::EasyHandleCache cache;
    CURL* a = cache.takeHandle();
    CURL* b = cache.takeHandle();
    CURL* c = cache.takeHandle();
    ASSERT_TRUE(a && b && c);
    cache.returnHandle(a);
    EXPECT_EQ(cache.getTemplate(), a);
    EXPECT_EQ(cache.freeCount(), 0u);
    cache.returnHandle(nullptr);
    cache.returnHandle(b);
    cache.returnHandle(c);
    // Most recent first; the template is never lent.
    EXPECT_EQ(cache.takeHandle(), c);
    EXPECT_EQ(cache.takeHandle(), b);
    CURL* dup = cache.takeHandle();
    ASSERT_TRUE(dup);
    EXPECT_NE(dup, a);
    curl_easy_cleanup(dup);
    curl_easy_cleanup(b);
    curl_easy_cleanup(c);
}
