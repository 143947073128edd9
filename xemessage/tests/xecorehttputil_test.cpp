#include "xecorehttputil.h"

#include "bufferarray.h"
#include "httpresponse.h"
#include "httpstandserver.h"

#include "xeapp.h"
#include "xecoros.h"
#include "xeeventcoro.h"
#include "xelogcapture.h"
#include "xesdxmlformatter.h"
#include "xetesttempdir.h"
#include "xetestmainloop.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace XeCoreHttpUtil;
using XeCore::HttpRequest;
using XeCore::HttpStatus;

namespace
{
std::string xmlOf(const XeSD& value)
{
    std::ostringstream out;
    XeSDXMLFormatter().format(value, out, XeSDFormatter::FORMAT_PLAIN);
    return out.str();
}

XeSD mapOf(std::initializer_list<std::pair<const char*, XeSD>> entries)
{
    XeSD map = XeSD::newMap();
    for (const auto& [key, value] : entries)
    {
        map[key] = value;
    }
    return map;
}

httpstand::Reply reply(int status, const std::string& body, std::vector<std::string> headers = {})
{
    httpstand::Reply r;
    r.status = status;
    r.reason = status == 200 ? "OK" : "Error";
    r.body = body;
    r.headers = std::move(headers);
    return r;
}

// The values of every header of that name, in order.
std::vector<std::string> headerValues(const httpstand::Request& request, const std::string& name)
{
    std::vector<std::string> out;
    for (const auto& [n, v] : request.headers)
    {
        if (n == name)
        {
            out.push_back(v);
        }
    }
    return out;
}

// The HTTP service with its thread, a live application (coroutines need it
// running), a request object and a stand-in main loop that posts on
// "mainloop" each pass.
class CoroHttpTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
        mApp = std::make_unique<xetestmainloop::TestApp>();
        if (mStartService)
        {
            HttpRequest::createService();
            HttpRequest::startThread();
        }
        mRequest = std::make_shared<HttpRequest>();
    }

    void TearDown() override
    {
        EXPECT_TRUE(runFramesUntil([] { return liveCoroutines() == 0; })) << "coroutines left running";
        if (mStartService)
        {
            auto stopHandler = std::make_shared<StopHandler>();
            EXPECT_NE(mRequest->requestStopThread(stopHandler), XeCore::HTTP_HANDLE_INVALID);
            EXPECT_TRUE(waitFor([&] {
                mRequest->update(0);
                return stopHandler->mDone;
            }));
        }
        mRequest.reset();
        if (mStartService)
        {
            HttpRequest::destroyService();
        }
        setMessageSystemPortSource({});
        setSettingAccessors({}, {});
        mApp.reset();
        LogCaptureTest::TearDown();
    }

    struct StopHandler : XeCore::HttpHandler
    {
        void onCompleted(XeCore::HttpHandle, XeCore::HttpResponse*) override { mDone = true; }
        bool mDone = false;
    };

    static void frame() { xetestmainloop::frame(); }
    static bool runFramesUntil(const std::function<bool()>& condition)
    {
        return xetestmainloop::runFramesUntil(condition, 20.0);
    }
    static int liveCoroutines() { return xetestmainloop::liveCoroutines(); }

    // Runs the operation in a coroutine and frames until it returned.
    XeSD run(const std::function<XeSD()>& operation)
    {
        XeSD result;
        bool done = false;
        XeCoros::getInstance()->launch("test", [&] {
            result = operation();
            done = true;
        });
        EXPECT_TRUE(runFramesUntil([&] { return done; }));
        return result;
    }

    // The names of the pumps operations waited on, from the wait log lines.
    std::vector<std::string> waitedPumps() const
    {
        static const std::string marker = "about to wait on XeEventPump ";
        std::vector<std::string> names;
        for (const auto& text : messages())
        {
            const auto at = text.find(marker);
            if (at != std::string::npos)
            {
                names.push_back(text.substr(at + marker.size()));
            }
        }
        return names;
    }

    std::size_t count(const std::string& text) const { return mCapture->count(text); }

    bool mStartService = true;
    std::unique_ptr<xetestmainloop::TestApp> mApp;
    HttpRequest::ptr_t mRequest;
};

using HttpCoroutineAdapterTest = CoroHttpTest;

class NoServiceTest : public CoroHttpTest
{
protected:
    void SetUp() override
    {
        mStartService = false;
        CoroHttpTest::SetUp();
    }
};

TEST_F(HttpCoroutineAdapterTest, PumpNamesFollowTheMethodAndStayDistinct)
{
    httpstand::Server server(httpstand::always(reply(200, "")));
    auto adapter = std::make_shared<HttpCoroutineAdapter>("Inventory");
    run([&] { return adapter->getAndSuspend(mRequest, server.url("/g")); });
    run([&] { return adapter->postAndSuspend(mRequest, server.url("/p"), XeSD()); });
    run([&] { return adapter->postJsonAndSuspend(mRequest, server.url("/j"), mapOf({{"a", 1}})); });
    EXPECT_EQ(waitedPumps(), (std::vector<std::string>{"InventoryReply", "Inventory", "Inventory"}));
    // The JSON body reaches the log only by its length.
    EXPECT_EQ(count("JSON Generates: 7 bytes"), 1u);
    EXPECT_EQ(count("{\"a\":1}"), 0u);

    // Two GETs of one adapter waiting at once.
    mCapture->mRecords.clear();
    server.setScenario([](const httpstand::Request&) {
        httpstand::Reply r = reply(200, "");
        r.hold = true;
        return r;
    });
    int done = 0;
    for (int i = 0; i < 2; ++i)
    {
        XeCoros::getInstance()->launch("get", [&] {
            adapter->getAndSuspend(mRequest, server.url("/held"));
            ++done;
        });
    }
    ASSERT_TRUE(runFramesUntil([&] { return server.requestCount() == 5; }));
    server.release();
    ASSERT_TRUE(runFramesUntil([&] { return done == 2; }));
    const auto names = waitedPumps();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
}

TEST_F(HttpCoroutineAdapterTest, DefaultHeadersFillOnlyWhatTheCallerLeftOut)
{
    httpstand::Server server(httpstand::always(reply(200, "")));
    auto adapter = std::make_shared<HttpCoroutineAdapter>("Headers");
    const std::string xesd = "application/xesd+xml";
    const struct
    {
        const char* name;
        std::function<XeCore::HttpHeaders::ptr_t()> headers;
        std::uint32_t port;
        bool copy;
        std::vector<std::string> accept, contentType, listenPort, destination;
    } cases[] = {
        {"no headers, no message system", [] { return XeCore::HttpHeaders::ptr_t(); }, 0, false, {xesd}, {xesd}, {}, {}},
        {"caller's Accept kept",
         [] {
             auto h = std::make_shared<XeCore::HttpHeaders>();
             h->append("Accept", "text/plain");
             return h;
         },
         0, false, {"text/plain"}, {xesd}, {}, {}},
        {"listen port once the message system exists", [] { return XeCore::HttpHeaders::ptr_t(); }, 13005, false,
         {xesd}, {xesd}, {"13005"}, {}},
        {"copy keeps an existing Destination",
         [] {
             auto h = std::make_shared<XeCore::HttpHeaders>();
             h->append("Destination", "/first");
             return h;
         },
         0, true, {xesd}, {xesd}, {}, {"/first", "/second"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::uint32_t port = c.port;
        setMessageSystemPortSource([port] { return port; });
        auto headers = c.headers();
        const std::size_t before = server.requestCount();
        run([&] {
            return c.copy ? adapter->copyAndSuspend(mRequest, server.url("/c"), "/second", nullptr, headers)
                          : adapter->getAndSuspend(mRequest, server.url("/c"), nullptr, headers);
        });
        ASSERT_EQ(server.requestCount(), before + 1);
        const httpstand::Request sent = server.requests().back();
        EXPECT_EQ(sent.method, c.copy ? "COPY" : "GET");
        EXPECT_EQ(headerValues(sent, "Accept"), c.accept);
        EXPECT_EQ(headerValues(sent, "Content-Type"), c.contentType);
        EXPECT_EQ(headerValues(sent, "X-OuterVale-UDP-Listen-Port"), c.listenPort);
        EXPECT_EQ(headerValues(sent, "Destination"), c.destination);
    }
}

TEST_F(NoServiceTest, RefusedRequestsReturnAtOnceWithTheStatusAndUrl)
{
    auto adapter = std::make_shared<HttpCoroutineAdapter>("Refused");
    const std::string url = "http://127.0.0.1:9/cap";
    const struct
    {
        const char* name;
        std::function<XeSD()> call;
        std::string url;
    } cases[] = {
        {"get", [&] { return adapter->getAndSuspend(mRequest, url); }, url},
        {"post", [&] { return adapter->postAndSuspend(mRequest, url, mapOf({{"a", 1}})); }, url},
        {"put json", [&] { return adapter->putJsonAndSuspend(mRequest, url, XeSD()); }, url},
        {"get with an empty url", [&] { return adapter->getAndSuspend(mRequest, ""); }, ""},
        {"quiet raw post", [&] { return adapter->postQuietRawAndSuspend(mRequest, url, XeSD()); }, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mCapture->mRecords.clear();
        XeSD result = run(c.call);
        EXPECT_TRUE(waitedPumps().empty()) << "suspended";
        XeSD r = result["http_result"];
        EXPECT_FALSE(r["success"].toBoolean());
        EXPECT_EQ(r["type"].toInteger(), 2);
        EXPECT_EQ(r["status"].toInteger(), 2);
        EXPECT_EQ(r["url"].toString(), c.url);
        EXPECT_FALSE(r.hasKey("headers"));
        EXPECT_EQ(count("Error posting to "), c.url.empty() ? 0u : 1u);
    }
}

TEST_F(HttpCoroutineAdapterTest, ResultValueLayoutFollowsTheReply)
{
    const std::string page = "<!DOCTYPE html>\n<html><body><p>Not here</p><br></body></html>";
    const std::string xesdMap = xmlOf(mapOf({{"a", 1}}));
    enum Kind
    {
        XESD,
        JSON,
        RAW
    };
    const struct
    {
        const char* name;
        Kind kind;
        httpstand::Reply reply;
        std::function<void(XeSD result)> check;
    } cases[] = {
        {"200 XeSD map", XESD, reply(200, xesdMap),
         [](XeSD res) {
             EXPECT_EQ(res["a"].toInteger(), 1);
             EXPECT_TRUE(res["http_result"]["success"].toBoolean());
             EXPECT_EQ(res["http_result"]["type"].toInteger(), 200);
             EXPECT_EQ(res["http_result"]["status"].toInteger(), 0);
             EXPECT_EQ(res["http_result"]["message"].toString(), "");
             EXPECT_EQ(res.size(), 2u);
         }},
        {"200 empty", XESD, reply(200, ""),
         [](XeSD res) {
             EXPECT_TRUE(res.hasKey("content"));
             EXPECT_TRUE(res["content"].isUndefined());
             EXPECT_TRUE(res["http_result"]["success"].toBoolean());
         }},
        {"200 HTML as html", XESD, reply(200, page, {"Content-Type: text/html"}),
         [](XeSD res) {
             EXPECT_EQ(res.size(), 1u);
             EXPECT_TRUE(res["http_result"]["success"].toBoolean());
         }},
        {"200 HTML claiming XeSD", XESD, reply(200, page, {"Content-Type: application/xesd+xml"}),
         [&](XeSD res) {
             XeSD r = res["http_result"];
             EXPECT_FALSE(r["success"].toBoolean());
             EXPECT_EQ(r["type"].toInteger(), 499);
             EXPECT_EQ(r["status"].toInteger(), 1);
             EXPECT_EQ(r["message"].toString(), "Failed to deserialize XeSD.");
             EXPECT_EQ(r["error_body"].toString(), page);
         }},
        {"404 HTML", XESD, reply(404, page, {"Content-Type: text/html"}),
         [&](XeSD res) {
             EXPECT_EQ(res.size(), 1u);
             XeSD r = res["http_result"];
             EXPECT_EQ(r["type"].toInteger(), 404);
             EXPECT_EQ(r["status"].toInteger(), 1);
             EXPECT_EQ(r["error_body"].toString(), page);
         }},
        {"400 XeSD map", XESD, reply(400, xesdMap),
         [](XeSD res) {
             EXPECT_EQ(res["a"].toInteger(), 1);
             EXPECT_EQ(res["http_result"]["error_body"]["a"].toInteger(), 1);
         }},
        {"500 XeSD map", XESD, reply(500, xesdMap),
         [](XeSD res) {
             EXPECT_FALSE(res.hasKey("a"));
             EXPECT_EQ(res["http_result"]["type"].toInteger(), 500);
             EXPECT_EQ(res["http_result"]["error_body"]["a"].toInteger(), 1);
         }},
        {"JSON object", JSON, reply(200, "{\"a\":[1,2]}"),
         [](XeSD res) {
             ASSERT_EQ(res["a"].size(), 2u);
             EXPECT_EQ(res["a"][0].toInteger(), 1);
             EXPECT_EQ(res["a"][1].toInteger(), 2);
             EXPECT_TRUE(res["http_result"]["success"].toBoolean());
         }},
        {"not JSON", JSON, reply(200, "abc{"),
         [](XeSD res) {
             XeSD r = res["http_result"];
             EXPECT_EQ(r["type"].toInteger(), 499);
             EXPECT_FALSE(r["message"].toString().empty());
             EXPECT_EQ(r["error_body"].toString(), "abc{");
         }},
        {"JSON nested beyond the limit", JSON, reply(200, std::string(40, '[') + std::string(40, ']')),
         [](XeSD res) { EXPECT_EQ(res["http_result"]["type"].toInteger(), 499); }},
        {"raw bytes and an empty header", RAW, reply(200, "abc", {"X-Empty:"}),
         [](XeSD res) {
             EXPECT_EQ(res["raw"].toBinary(), (XeSD::Binary{0x61, 0x62, 0x63}));
             EXPECT_TRUE(res["http_result"]["headers"]["x-empty"].isBoolean());
             EXPECT_TRUE(res["http_result"]["headers"]["x-empty"].toBoolean());
         }},
        {"raw empty", RAW, reply(200, ""), [](XeSD res) { EXPECT_FALSE(res.hasKey("raw")); }},
        {"raw failure", RAW, reply(503, "busy"),
         [](XeSD res) { EXPECT_TRUE(res["http_result"]["error_body"].isUndefined()); }},
    };
    httpstand::Server server;
    auto adapter = std::make_shared<HttpCoroutineAdapter>("Layout");
    auto options = std::make_shared<XeCore::HttpOptions>();
    options->setWantHeaders(true);
    options->setRetries(0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.setScenario(httpstand::always(c.reply));
        const std::string url = server.url("/layout");
        XeSD result = run([&] {
            switch (c.kind)
            {
                case JSON:
                    return adapter->getJsonAndSuspend(mRequest, url, options);
                case RAW:
                    return adapter->getRawAndSuspend(mRequest, url, options);
                default:
                    return adapter->getAndSuspend(mRequest, url, options);
            }
        });
        ASSERT_TRUE(result.isMap());
        EXPECT_EQ(result["http_result"]["url"].toString(), url);
        EXPECT_TRUE(result["http_result"]["headers"].isMap());
        c.check(result);
    }
}

TEST_F(HttpCoroutineAdapterTest, UnparsableXeSDWarnsOnlyWhenTheReplyClaimsXeSD)
{
    httpstand::Server server;
    auto adapter = std::make_shared<HttpCoroutineAdapter>("Claims");
    const std::string page = "<!DOCTYPE html>\n<html><body><br></body></html>";
    // Without collected headers the claim cannot be seen: plain success.
    server.setScenario(httpstand::always(reply(200, page, {"Content-Type: application/xesd+xml"})));
    XeSD result = run([&] { return adapter->getAndSuspend(mRequest, server.url("/x")); });
    EXPECT_TRUE(result["http_result"]["success"].toBoolean());
    EXPECT_EQ(count("Failed to deserialize . "), 0u);

    auto options = std::make_shared<XeCore::HttpOptions>();
    options->setWantHeaders(true);
    result = run([&] { return adapter->getAndSuspend(mRequest, server.url("/x"), options); });
    EXPECT_FALSE(result["http_result"]["success"].toBoolean());
    EXPECT_EQ(count("Failed to deserialize . " + server.url("/x") + " [status:"), 1u);
}

TEST_F(HttpCoroutineAdapterTest, ErrorBodyLoggedInFullOnlyWhenTheSettingAsks)
{
    httpstand::Server server(httpstand::always(reply(500, "secret detail")));
    auto options = std::make_shared<XeCore::HttpOptions>();
    options->setRetries(0);
    auto adapter = std::make_shared<HttpCoroutineAdapter>("Body");
    std::vector<std::string> declared;
    bool logBody = false;
    setSettingAccessors([&](const std::string& name) { return name == "HTTPLogBodyOnError" && logBody; },
                        [&](const std::string& name, bool def, const std::string& comment) {
                            declared.push_back(name + (def ? " on " : " off ") + comment);
                        });
    EXPECT_EQ(declared, (std::vector<std::string>{
                            "HTTPLogBodyOnError off Log the entire HTTP body in the case of an HTTP error."}));
    for (bool on : {false, true})
    {
        logBody = on;
        mCapture->mRecords.clear();
        run([&] { return adapter->getAndSuspend(mRequest, server.url("/e"), options); });
        EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN, "Returned body=\\nsecret detail"), on ? 1u : 0u);
        EXPECT_EQ(count("Possible failure [Http_500] cannot GET url '" + server.url("/e") + "'"), 1u);
    }
}

TEST_F(HttpCoroutineAdapterTest, QuietFailureHasNoUrlNoBodyAndNoLog)
{
    httpstand::Server server(httpstand::always(reply(404, "gone")));
    auto adapter = std::make_shared<HttpCoroutineAdapter>("Quiet");
    XeSD result = run([&] { return adapter->postQuietRawAndSuspend(mRequest, server.url("/q"), XeSD()); });
    XeSD r = result["http_result"];
    EXPECT_EQ(r["type"].toInteger(), 404);
    EXPECT_EQ(r["url"].toString(), "");
    EXPECT_FALSE(r.hasKey("error_body"));
    EXPECT_EQ(count("Possible failure"), 0u);
    EXPECT_EQ(count("Returned body"), 0u);
}

TEST_F(HttpCoroutineAdapterTest, CancelForgetsTheOperationButTheRealReplyStillArrives)
{
    httpstand::Server server([](const httpstand::Request&) {
        httpstand::Reply r = reply(200, xmlOf(mapOf({{"done", true}})));
        r.hold = true;
        return r;
    });
    auto adapter = std::make_shared<HttpCoroutineAdapter>("Cancel");
    adapter->cancelSuspendedOperation(); // nothing pending: nothing happens
    XeSD result;
    bool done = false;
    XeCoros::getInstance()->launch("waiter", [&, adapter] {
        result = adapter->getAndSuspend(mRequest, server.url("/slow"));
        done = true;
    });
    ASSERT_TRUE(runFramesUntil([&] { return server.requestCount() == 1; }));
    adapter->cancelSuspendedOperation();
    adapter->cancelSuspendedOperation();
    // The cancel's own reply is dropped: the coroutine keeps waiting.
    for (int i = 0; i < 20; ++i)
    {
        frame();
    }
    EXPECT_FALSE(done);
    server.release();
    ASSERT_TRUE(runFramesUntil([&] { return done; }));
    EXPECT_TRUE(result["done"].toBoolean());
    adapter.reset();
    EXPECT_EQ(count("Canceling yielding request!"), 1u);
}

TEST_F(HttpCoroutineAdapterTest, FileBodiesSendTheBytesOrNothing)
{
    httpstand::Server server(httpstand::always(reply(200, "")));
    TempTestDir dir;
    ASSERT_TRUE(dir.create("corohttp"));
    const std::string bytes("a b\n\0\xff z", 8);
    const std::string path = dir.path("body.bin");
    writeTestFile(path, bytes);
    auto adapter = std::make_shared<HttpCoroutineAdapter>("File");
    run([&] { return adapter->postFileAndSuspend(mRequest, server.url("/f"), path); });
    run([&] { return adapter->postFileAndSuspend(mRequest, server.url("/f"), dir.path("missing")); });
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, bytes);
    EXPECT_EQ(sent[1].body, "");
}

TEST_F(HttpCoroutineAdapterTest, TrivialCoroutinesCallTheMatchingCallback)
{
    httpstand::Server server([](const httpstand::Request& request) {
        return request.target == "/ok" ? reply(200, xmlOf(mapOf({{"v", 7}}))) : reply(404, "");
    });
    std::vector<std::string> calls;
    auto onSuccess = [&](XeSD result) { calls.push_back("success " + result["v"].toString()); };
    auto onFailure = [&](XeSD r) { calls.push_back("failure " + r["type"].toString()); };
    HttpCoroutineAdapter::startTrivialGet(server.url("/ok"), XeCore::POLICY_CLASS_DEFAULT, onSuccess, onFailure);
    ASSERT_TRUE(runFramesUntil([&] { return calls.size() == 1; }));
    HttpCoroutineAdapter::startTrivialDelete(server.url("/no"), XeCore::POLICY_CLASS_DEFAULT, onSuccess, onFailure);
    ASSERT_TRUE(runFramesUntil([&] { return calls.size() == 2; }));
    HttpCoroutineAdapter::startTrivialPost(server.url("/ok"), mapOf({{"x", 1}}), onSuccess, onFailure);
    ASSERT_TRUE(runFramesUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"success 7", "failure 404", "success 7"}));
    EXPECT_EQ(count("Generic GET for " + server.url("/ok")), 1u);

    HttpCoroutineAdapter::startLoggedPost(server.url("/no"), XeSD(), "sent", "");
    HttpCoroutineAdapter::startLoggedPost(server.url("/no"), XeSD(), "", "lost");
    ASSERT_TRUE(runFramesUntil([&] { return server.requestCount() == 5 && liveCoroutines() == 0; }));
    EXPECT_EQ(count(" Success '"), 0u);
    EXPECT_EQ(count("HttpCoroutineAdapter Possible failure 'lost' for " + server.url("/no")), 1u);
}

// Replies built directly, without the service.
class ReplyHandlerTest : public LogCaptureTest
{
protected:
    struct ResponseDeleter
    {
        void operator()(XeCore::HttpResponse* r) const { r->release(); }
    };
    using ResponsePtr = std::unique_ptr<XeCore::HttpResponse, ResponseDeleter>;

    static ResponsePtr response(const std::string& body)
    {
        ResponsePtr r(new XeCore::HttpResponse());
        auto* buffer = new XeCore::BufferArray();
        buffer->append(body.data(), body.size());
        r->setBody(buffer);
        buffer->release();
        return r;
    }
};

TEST_F(ReplyHandlerTest, StatusRebuildsFromTheResultMap)
{
    EXPECT_EQ(HttpCoroutineAdapter::getStatusFromXeSD(mapOf({{"type", 404}, {"status", 1}})), HttpStatus(404));
    EXPECT_FALSE(HttpCoroutineAdapter::getStatusFromXeSD(mapOf({{"type", 404}, {"status", 1}})));
    EXPECT_TRUE(HttpCoroutineAdapter::getStatusFromXeSD(XeSD::newMap()));
}

TEST_F(ReplyHandlerTest, ResponseToTextGivesAShortPrintableForm)
{
    XeSD longMap = XeSD::newMap();
    for (int i = 0; i < 200; ++i)
    {
        longMap["key" + std::to_string(i)] = i;
    }
    const struct
    {
        const char* name;
        std::string body;
        std::function<void(const std::string&)> check;
    } cases[] = {
        {"long notation", xmlOf(longMap), [](const std::string& t) {
             EXPECT_EQ(t.size(), 1024u);
             EXPECT_NE(t.find("key0"), std::string::npos);
         }},
        {"two letters", "ab", [](const std::string& t) { EXPECT_EQ(t, "ab"); }},
        {"leading zero byte", std::string("\0abc", 4), [](const std::string& t) { EXPECT_EQ(t, ""); }},
        {"empty body", "", [](const std::string& t) { EXPECT_EQ(t, "[Empty]"); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.check(responseToText(response(c.body).get()));
    }
    EXPECT_EQ(responseToText(nullptr), "[Empty]");
}

TEST_F(ReplyHandlerTest, NullResponseStillWakesTheWaiter)
{
    XeEventStream pump("nullReply", true);
    XeSD posted;
    XeTempBoundListener listener(pump.listen("catch", [&](const XeSD& event) {
        posted = event;
        return false;
    }));
    HttpCoroXeSDHandler handler(pump);
    handler.onCompleted(XeCore::HTTP_HANDLE_INVALID, nullptr);
    EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN, "NULL response pointer passed !"), 1u);
    EXPECT_FALSE(posted["http_result"]["success"].toBoolean());
    EXPECT_EQ(posted["http_result"]["type"].toInteger(), 2);
}

TEST_F(ReplyHandlerTest, CancelReplyIsDropped)
{
    XeEventStream pump("cancelReply", true);
    int posts = 0;
    XeTempBoundListener listener(pump.listen("catch", [&](const XeSD&) {
        ++posts;
        return false;
    }));
    HttpCoroXeSDHandler handler(pump);
    ResponsePtr r = response("");
    r->setStatus(HttpStatus(HttpStatus::TYPE_CORE, XeCore::CORE_HANDLE_NOT_FOUND));
    handler.onCompleted(XeCore::HTTP_HANDLE_INVALID, r.get());
    EXPECT_EQ(posts, 0);
    r->setStatus(HttpStatus(HttpStatus::TYPE_CORE, XeCore::CORE_OP_CANCELED));
    handler.onCompleted(XeCore::HTTP_HANDLE_INVALID, r.get());
    EXPECT_EQ(posts, 1);
}
} // namespace
