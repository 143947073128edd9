#include "xehttpsdhandler.h"

#include "bufferarray.h"
#include "httpresponse.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
class RecordingSDHandler : public XeHttpSDHandler
{
public:
    std::vector<std::string> mCalls;
    XeSD mContent;

protected:
    void onSuccess(XeCore::HttpResponse*, const XeSD& content) override
    {
        mCalls.push_back("success");
        mContent = content;
    }
    void onFailure(XeCore::HttpResponse*, XeCore::HttpStatus status) override
    {
        mCalls.push_back("failure " + std::to_string(status.getType()));
    }
};

struct Release
{
    void operator()(XeCore::HttpResponse* r) const { r->release(); }
};

std::unique_ptr<XeCore::HttpResponse, Release> makeResponse(int code, const std::string& body,
                                                            const char* contentType)
{
    std::unique_ptr<XeCore::HttpResponse, Release> r(new XeCore::HttpResponse());
    r->setStatus(code == 200 ? XeCore::HttpStatus() : XeCore::HttpStatus(code));
    r->setRequestURL("http://127.0.0.1:1/cap");
    auto* buffer = new XeCore::BufferArray();
    buffer->append(body.data(), body.size());
    r->setBody(buffer);
    buffer->release();
    if (contentType)
    {
        auto headers = std::make_shared<XeCore::HttpHeaders>();
        headers->append("content-type", contentType);
        r->setHeaders(headers);
    }
    return r;
}

using XeHttpSDHandlerTest = LogCaptureTest;

TEST_F(XeHttpSDHandlerTest, DecidesBetweenSuccessAndFailure)
{
    const std::string xesd = "<xesd><map><key>a</key><integer>1</integer></map></xesd>";
    const struct
    {
        const char* name;
        int code;
        std::string body;
        const char* contentType;
        std::string call;
        bool warned;
        int a; // -1: content undefined
    } cases[] = {
        {"404", 404, "", "application/xesd+xml", "failure 404", false, -1},
        {"empty body claiming XeSD", 200, "", "application/xesd+xml", "success", true, -1},
        {"unparsable body claiming XeSD", 200, "<html>", "application/xesd+xml", "success", true, -1},
        {"empty body without headers", 200, "", nullptr, "success", false, -1},
        {"empty body of another type", 200, "", "text/html", "success", false, -1},
        {"valid XeSD", 200, xesd, "application/xesd+xml", "success", false, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mCapture->mRecords.clear();
        RecordingSDHandler handler;
        auto response = makeResponse(c.code, c.body, c.contentType);
        handler.onCompleted(XeCore::HTTP_HANDLE_INVALID, response.get());
        EXPECT_EQ(handler.mCalls, std::vector<std::string>{c.call});
        EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN, "Failed to deserialize . http://127.0.0.1:1/cap [status:"),
                  c.warned ? 1u : 0u);
        if (c.a < 0)
        {
            EXPECT_TRUE(handler.mContent.isUndefined());
        }
        else
        {
            EXPECT_EQ(handler.mContent["a"].toInteger(), c.a);
        }
    }
}
} // namespace
