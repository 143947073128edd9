#include "xehttpsdhandler.h"

#include "xecorehttputil.h"

#include "httpresponse.h"

#include "xeerror.h"

void XeHttpSDHandler::onCompleted(XeCore::HttpHandle, XeCore::HttpResponse* response)
{
    if (!response)
    {
        // Nothing to report on; a subclass could not tell success from failure.
        XE_WARNS("CoreHTTP") << "NULL response pointer passed !";
        return;
    }
    const XeCore::HttpStatus status = response->getStatus();
    if (!status)
    {
        onFailure(response, status);
        return;
    }
    XeSD content;
    const bool parsed = XeCoreHttpUtil::responseToXeSD(response, false, content);
    if (!parsed)
    {
        const auto& headers = response->getHeaders();
        const std::string* type = headers ? headers->find("content-type") : nullptr;
        if (type && *type == "application/xesd+xml")
        {
            XE_WARNS() << "Failed to deserialize . " << response->getRequestURL() << " [status:"
                       << status.toString() << "] " << " body: " << XeCoreHttpUtil::responseToText(response);
        }
    }
    onSuccess(response, content);
}
