#pragma once

// What a caller hands the HTTP library to learn that a request finished. It
// is called on the thread that runs the request object's update.

#include "httpcommon.h"

#include <memory>

namespace XeCore
{
class HttpResponse;

class HttpHandler
{
public:
    typedef std::shared_ptr<HttpHandler> ptr_t;

    virtual ~HttpHandler() = default;
    // The response lives for the call; take a reference to keep it.
    virtual void onCompleted(HttpHandle handle, HttpResponse* response) = 0;
};
} // namespace XeCore
