// HTTP transport: requests per second through the HTTP service (request
// object, service thread, policy and libcurl multi transport) to a loopback
// HTTP server, with 8 and with 32 requests in flight, beside libcurl's multi
// interface driven directly against the same server with the same limit.
#include "httphandler.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "httpstandserver.h"

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Requests issued per benchmark iteration, per request in flight.
constexpr int kRoundsPerIteration = 4;

httpstand::Server& server()
{
    static httpstand::Server sServer(httpstand::always(httpstand::Reply()));
    return sServer;
}

class CountingHandler : public XeCore::HttpHandler
{
public:
    void onCompleted(XeCore::HttpHandle, XeCore::HttpResponse*) override { ++mDone; }
    int mDone = 0;
};

void BM_ServiceRequests(benchmark::State& state)
{
    const int inFlight = static_cast<int>(state.range(0));
    XeCore::HttpRequest::createService();
    const XeCore::policy_t pclass = XeCore::HttpRequest::createPolicyClass();
    XeCore::HttpRequest::setStaticPolicyOption(XeCore::PolicyOption::ConnectionLimit, pclass, inFlight);
    XeCore::HttpRequest::startThread();
    {
        XeCore::HttpRequest request;
        auto handler = std::make_shared<CountingHandler>();
        const std::string url = server().url("/bench");
        const int total = inFlight * kRoundsPerIteration;
        for (auto _ : state)
        {
            handler->mDone = 0;
            int issued = 0;
            while (handler->mDone < total)
            {
                while (issued < total && issued - handler->mDone < inFlight)
                {
                    request.requestGet(pclass, url, nullptr, nullptr, handler);
                    ++issued;
                }
                request.update(0);
                std::this_thread::yield();
            }
        }
        state.SetItemsProcessed(state.iterations() * total);
        auto stopped = std::make_shared<CountingHandler>();
        request.requestStopThread(stopped);
        while (!stopped->mDone)
        {
            request.update(0);
            std::this_thread::yield();
        }
    }
    XeCore::HttpRequest::destroyService();
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

void BM_CurlMultiDirect(benchmark::State& state)
{
    const int inFlight = static_cast<int>(state.range(0));
    const int total = inFlight * kRoundsPerIteration;
    const std::string url = server().url("/bench");
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(inFlight));
    std::vector<CURL*> handles;
    for (int i = 0; i < inFlight; ++i)
    {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        handles.push_back(easy);
    }
    for (auto _ : state)
    {
        int issued = 0;
        for (CURL* easy : handles)
        {
            curl_multi_add_handle(multi, easy);
            ++issued;
        }
        int done = 0;
        while (done < total)
        {
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            bool finished = false;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            {
                finished = true;
                if (msg->msg == CURLMSG_DONE)
                {
                    CURL* easy = msg->easy_handle;
                    curl_multi_remove_handle(multi, easy);
                    ++done;
                    if (issued < total)
                    {
                        curl_multi_add_handle(multi, easy);
                        ++issued;
                    }
                }
            }
            if (!finished)
            {
                // Newly added transfers have no socket to wait on yet.
                curl_multi_poll(multi, nullptr, 0, 10, nullptr);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * total);
    for (CURL* easy : handles)
    {
        curl_easy_cleanup(easy);
    }
    curl_multi_cleanup(multi);
}
} // namespace

BENCHMARK(BM_CurlMultiDirect)->Arg(8)->Arg(32)->UseRealTime();
BENCHMARK(BM_ServiceRequests)->Arg(8)->Arg(32)->UseRealTime();
