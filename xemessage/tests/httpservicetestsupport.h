#pragma once

// The HTTP service with its worker thread, for as long as a test holds it:
// stopping waits until the thread has really ended.

#include "httphandler.h"
#include "httprequest.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <memory>

class ScopedHttpService
{
public:
    ScopedHttpService()
    {
        XeCore::HttpRequest::createService();
        XeCore::HttpRequest::startThread();
    }

    ~ScopedHttpService()
    {
        auto request = std::make_shared<XeCore::HttpRequest>();
        auto stop = std::make_shared<StopHandler>();
        EXPECT_NE(request->requestStopThread(stop), XeCore::HTTP_HANDLE_INVALID);
        EXPECT_TRUE(waitFor([&] {
            request->update(0);
            return stop->mDone;
        }));
        request.reset();
        XeCore::HttpRequest::destroyService();
    }

    ScopedHttpService(const ScopedHttpService&) = delete;
    ScopedHttpService& operator=(const ScopedHttpService&) = delete;

private:
    struct StopHandler : XeCore::HttpHandler
    {
        void onCompleted(XeCore::HttpHandle, XeCore::HttpResponse*) override { mDone = true; }
        bool mDone = false;
    };
};
