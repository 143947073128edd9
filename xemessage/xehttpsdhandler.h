#pragma once

// A ready-made handler for replies expected as XeSD XML: it turns a finished
// response into a parsed value or a failure and leaves only those two
// outcomes to subclasses.

#include "httphandler.h"
#include "httpstatus.h"

#include "xesd.h"

class XeHttpSDHandler : public XeCore::HttpHandler
{
public:
    ~XeHttpSDHandler() override = default;

    void onCompleted(XeCore::HttpHandle handle, XeCore::HttpResponse* response) override;

protected:
    // content is undefined when the body was empty or did not parse.
    virtual void onSuccess(XeCore::HttpResponse* response, const XeSD& content) = 0;
    virtual void onFailure(XeCore::HttpResponse* response, XeCore::HttpStatus status) = 0;
};
