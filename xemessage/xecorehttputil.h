#pragma once

// Coroutine access to the HTTP service: an adapter whose operations queue a
// request, suspend the calling main-thread coroutine and return the whole
// outcome as one XeSD value (the reply body converted by a reply handler plus
// an "http_result" map), and the helpers that build and read that value.

#include "httpcommon.h"
#include "httphandler.h"
#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"
#include "httpstatus.h"

#include "xeassettype.h"
#include "xeevents.h"
#include "xesd.h"
#include "xeuuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace XeCore
{
class BufferArray;
class HttpResponse;
} // namespace XeCore

namespace XeCoreHttpUtil
{
// Boolean-setting accessors the application installs during its HTTP set-up;
// either may be empty.
using BoolSettingGetter = std::function<bool(const std::string& name)>;
using BoolSettingDeclarer =
    std::function<void(const std::string& name, bool defaultValue, const std::string& comment)>;
void setSettingAccessors(const BoolSettingGetter& getter, const BoolSettingDeclarer& declarer);

// The UDP port of the message system, for the listen-port request header.
// The message system installs this hook when it starts and removes it (an
// empty function) when it ends; the hook answers 0 while there is no message
// system, and then no listen-port header is sent.
using ListenPortSource = std::function<std::uint32_t()>;
void setMessageSystemPortSource(const ListenPortSource& source);
// The installed hook's answer, 0 without a hook.
std::uint32_t messageSystemPort();

// Parses the reply body as XeSD XML into out; false (out untouched) for no
// body, an empty body or a parse failure.
bool responseToXeSD(XeCore::HttpResponse* response, bool logErrors, XeSD& out);
// A short printable form of the reply body for log lines.
std::string responseToText(XeCore::HttpResponse* response);

// Send the body as compact XeSD XML; no default headers are added.
XeCore::HttpHandle requestPostWithXeSD(const XeCore::HttpRequest::ptr_t& request, XeCore::policy_t pclass,
                                       const std::string& url, const XeSD& body,
                                       const XeCore::HttpOptions::ptr_t& options,
                                       const XeCore::HttpHeaders::ptr_t& headers,
                                       const XeCore::HttpHandler::ptr_t& handler);
XeCore::HttpHandle requestPutWithXeSD(const XeCore::HttpRequest::ptr_t& request, XeCore::policy_t pclass,
                                      const std::string& url, const XeSD& body,
                                      const XeCore::HttpOptions::ptr_t& options,
                                      const XeCore::HttpHeaders::ptr_t& headers,
                                      const XeCore::HttpHandler::ptr_t& handler);

void logMessageSuccess(const std::string& source, const std::string& url, const std::string& message);
void logMessageFail(const std::string& source, const std::string& url, const std::string& message);

// Turns a finished reply into the result value and posts it on the reply
// pump of the operation that waits for it.
class HttpCoroHandler : public XeCore::HttpHandler
{
public:
    typedef std::shared_ptr<HttpCoroHandler> ptr_t;
    typedef std::weak_ptr<HttpCoroHandler> wptr_t;

    HttpCoroHandler(XeEventStream& reply, bool quiet = false);
    ~HttpCoroHandler() override = default;

    void onCompleted(XeCore::HttpHandle handle, XeCore::HttpResponse* response) override;

    XeEventStream& getReplyPump() const { return *mReplyStream; }
    bool isQuiet() const { return mQuiet; }

    // "success", "type", "status", "message", "url" of the status into target.
    static void writeStatusFields(const XeCore::HttpStatus& status, const std::string& url, XeSD& target);

protected:
    virtual XeSD handleSuccess(XeCore::HttpResponse* response, XeCore::HttpStatus& status) = 0;
    virtual XeSD parseReplyBody(XeCore::HttpResponse* response, bool& success) = 0;

private:
    void addHttpResultEntry(XeCore::HttpResponse* response, const XeCore::HttpStatus& status, XeSD& result);
    void recordErrorBody(XeCore::HttpResponse* response, XeSD& httpResult);

    XeEventStream* mReplyStream;
    bool mQuiet;
};

class HttpCoroXeSDHandler : public HttpCoroHandler
{
public:
    using HttpCoroHandler::HttpCoroHandler;

protected:
    XeSD handleSuccess(XeCore::HttpResponse* response, XeCore::HttpStatus& status) override;
    XeSD parseReplyBody(XeCore::HttpResponse* response, bool& success) override;
};

class HttpCoroRawHandler : public HttpCoroHandler
{
public:
    using HttpCoroHandler::HttpCoroHandler;

protected:
    XeSD handleSuccess(XeCore::HttpResponse* response, XeCore::HttpStatus& status) override;
    XeSD parseReplyBody(XeCore::HttpResponse* response, bool& success) override;
};

class HttpCoroJSONHandler : public HttpCoroHandler
{
public:
    // Deeper JSON replies are refused rather than converted.
    static constexpr unsigned MAX_DEPTH = 32;

    using HttpCoroHandler::HttpCoroHandler;

protected:
    XeSD handleSuccess(XeCore::HttpResponse* response, XeCore::HttpStatus& status) override;
    XeSD parseReplyBody(XeCore::HttpResponse* response, bool& success) override;
};

// Delivers the replies of one request object on the main thread: while it
// lives, each post on the "mainloop" pump (once per frame) calls update.
class HttpRequestPumper
{
public:
    explicit HttpRequestPumper(const XeCore::HttpRequest::ptr_t& request);
    ~HttpRequestPumper();
    HttpRequestPumper(const HttpRequestPumper&) = delete;
    HttpRequestPumper& operator=(const HttpRequestPumper&) = delete;

private:
    bool pumpOnMainLoop(const XeSD& event);

    XeBoundListener mMainLoopConnection;
    XeCore::HttpRequest::ptr_t mRequest;
};

// Issues HTTP requests from main-thread coroutines: each operation queues its
// request, suspends the coroutine until the reply's result value is posted,
// and returns that value. One operation at a time per adapter is tracked for
// cancelling; the adapter must outlive a suspended operation.
class HttpCoroutineAdapter
{
public:
    typedef std::shared_ptr<HttpCoroutineAdapter> ptr_t;
    typedef std::weak_ptr<HttpCoroutineAdapter> wptr_t;
    typedef std::function<void(const XeSD&)> ResultCallback;

    static const std::string KEY_HTTP_RESULT;
    static const std::string KEY_SUCCESS;
    static const std::string KEY_TYPE;
    static const std::string KEY_STATUS;
    static const std::string KEY_MESSAGE;
    static const std::string KEY_URL;
    static const std::string KEY_HEADERS;
    static const std::string KEY_CONTENT;
    static const std::string KEY_RAW;

    HttpCoroutineAdapter(const std::string& name, XeCore::policy_t policyClass = XeCore::POLICY_CLASS_DEFAULT);
    ~HttpCoroutineAdapter();
    HttpCoroutineAdapter(const HttpCoroutineAdapter&) = delete;
    HttpCoroutineAdapter& operator=(const HttpCoroutineAdapter&) = delete;

    using RequestPtr = XeCore::HttpRequest::ptr_t;
    using OptionsPtr = XeCore::HttpOptions::ptr_t;
    using HeadersPtr = XeCore::HttpHeaders::ptr_t;

    XeSD getAndSuspend(const RequestPtr& request, const std::string& url, OptionsPtr options = OptionsPtr(),
                       HeadersPtr headers = HeadersPtr());
    XeSD getJsonAndSuspend(const RequestPtr& request, const std::string& url, OptionsPtr options = OptionsPtr(),
                           HeadersPtr headers = HeadersPtr());
    XeSD getRawAndSuspend(const RequestPtr& request, const std::string& url, OptionsPtr options = OptionsPtr(),
                          HeadersPtr headers = HeadersPtr());
    XeSD deleteAndSuspend(const RequestPtr& request, const std::string& url, OptionsPtr options = OptionsPtr(),
                          HeadersPtr headers = HeadersPtr());
    XeSD deleteJsonAndSuspend(const RequestPtr& request, const std::string& url, OptionsPtr options = OptionsPtr(),
                              HeadersPtr headers = HeadersPtr());
    XeSD copyAndSuspend(const RequestPtr& request, const std::string& url, const std::string& dest,
                        OptionsPtr options = OptionsPtr(), HeadersPtr headers = HeadersPtr());
    XeSD putAndSuspend(const RequestPtr& request, const std::string& url, const XeSD& body,
                       OptionsPtr options = OptionsPtr(), HeadersPtr headers = HeadersPtr());
    XeSD patchAndSuspend(const RequestPtr& request, const std::string& url, const XeSD& body,
                         OptionsPtr options = OptionsPtr(), HeadersPtr headers = HeadersPtr());
    XeSD putJsonAndSuspend(const RequestPtr& request, const std::string& url, const XeSD& body,
                           OptionsPtr options = OptionsPtr(), HeadersPtr headers = HeadersPtr());
    XeSD postAndSuspend(const RequestPtr& request, const std::string& url, const XeSD& body,
                        OptionsPtr options = OptionsPtr(), HeadersPtr headers = HeadersPtr());
    XeSD postAndSuspend(const RequestPtr& request, const std::string& url, XeCore::BufferArray* rawbody,
                        OptionsPtr options = OptionsPtr(), HeadersPtr headers = HeadersPtr());
    XeSD postRawAndSuspend(const RequestPtr& request, const std::string& url, XeCore::BufferArray* rawbody,
                           OptionsPtr options = OptionsPtr(), HeadersPtr headers = HeadersPtr());
    XeSD postJsonAndSuspend(const RequestPtr& request, const std::string& url, const XeSD& body,
                            OptionsPtr options = OptionsPtr(), HeadersPtr headers = HeadersPtr());
    XeSD postFileAndSuspend(const RequestPtr& request, const std::string& url, const std::string& fileName,
                            OptionsPtr options = OptionsPtr(), HeadersPtr headers = HeadersPtr());
    XeSD postFileAndSuspend(const RequestPtr& request, const std::string& url, const XeUUID& assetId,
                            XeAssetType::EType assetType, OptionsPtr options = OptionsPtr(),
                            HeadersPtr headers = HeadersPtr());
    XeSD postQuietRawAndSuspend(const RequestPtr& request, const std::string& url, const XeSD& body,
                                OptionsPtr options = OptionsPtr());

    // Forgets the waiting operation (logging once) and issues a cancel that
    // names no request: the transfer goes on and the coroutine still resumes
    // with its real reply.
    void cancelSuspendedOperation();

    static XeSD buildImmediateErrorResult(const RequestPtr& request, const std::string& url);
    static XeCore::HttpStatus getStatusFromXeSD(const XeSD& httpResults);

    static void trivialGetCoro(std::string url, XeCore::policy_t policyId, ResultCallback success,
                               ResultCallback failure);
    static void trivialPostCoro(std::string url, XeCore::policy_t policyId, XeSD postData,
                                ResultCallback success, ResultCallback failure);
    static void trivialDelCoro(std::string url, XeCore::policy_t policyId, ResultCallback success,
                               ResultCallback failure);

    static void startTrivialGet(const std::string& url, XeCore::policy_t policyId, const ResultCallback& success,
                                const ResultCallback& failure);
    static void startTrivialPost(const std::string& url, XeCore::policy_t policyId, const XeSD& postData,
                                 const ResultCallback& success, const ResultCallback& failure);
    static void startTrivialPost(const std::string& url, const XeSD& postData, const ResultCallback& success,
                                 const ResultCallback& failure);
    static void startTrivialDelete(const std::string& url, XeCore::policy_t policyId,
                                   const ResultCallback& success, const ResultCallback& failure);
    static void startLoggedPost(const std::string& url, const XeSD& postData, const std::string& successText,
                                const std::string& failureText);

    // Adds Accept and Content-Type "application/xesd+xml" and the listen-port
    // header where the list lacks them, making the list when there is none.
    static void addDefaultHeaders(HeadersPtr& headers);

    const std::string& getName() const { return mName; }

private:
    using Issue = std::function<XeCore::HttpHandle(const HeadersPtr& headers, const HttpCoroHandler::ptr_t& handler)>;

    template <class Handler>
    XeSD runOperation(const RequestPtr& request, const std::string& url, const std::string& pumpName, bool quiet,
                      HeadersPtr headers, const Issue& issue);
    XeSD postBufferAndSuspend(const RequestPtr& request, const std::string& url, XeCore::BufferArray* rawbody,
                              OptionsPtr options, HeadersPtr headers);

    void rememberOperation(XeCore::HttpHandle handle, const RequestPtr& request,
                           const HttpCoroHandler::ptr_t& handler);
    void forgetOperation();

    std::string mName;
    XeCore::policy_t mPolicyClass;
    XeCore::HttpHandle mPendingHandle;
    std::weak_ptr<XeCore::HttpRequest> mPendingRequest;
    HttpCoroHandler::wptr_t mPendingHandler;
};
} // namespace XeCoreHttpUtil
