#include "xecorehttputil.h"

#include "bufferarray.h"
#include "bufferarraystream.h"
#include "httpresponse.h"

#include "xecoros.h"
#include "xeerror.h"
#include "xeeventcoro.h"
#include "xefile.h"
#include "xefilesystem.h"
#include "xesdjson.h"
#include "xesdnotationformatter.h"
#include "xesdserialize.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xeuseralert.h"

#include <boost/json.hpp>

#include <algorithm>
#include <new>
#include <sstream>
#include <vector>

using XeCore::BufferArray;
using XeCore::HttpHandle;
using XeCore::HttpResponse;
using XeCore::HttpStatus;

namespace XeCoreHttpUtil
{
namespace
{
const char* const XESD_CONTENT_TYPE = "application/xesd+xml";
const char* const LISTEN_PORT_HEADER = "X-OuterVale-UDP-Listen-Port";
const char* const LOG_BODY_SETTING = "HTTPLogBodyOnError";

BoolSettingGetter sBoolGetter;
BoolSettingDeclarer sBoolDeclarer;
ListenPortSource sPortSource;

bool hasBody(const HttpResponse* response)
{
    return response && response->getBody() && response->getBody()->size() > 0;
}

// Every byte of the reply body, none when there is no body.
std::string bodyText(const HttpResponse* response)
{
    std::string text;
    if (BufferArray* body = response ? response->getBody() : nullptr)
    {
        text.resize(body->size());
        text.resize(body->read(0, text.data(), text.size()));
    }
    return text;
}

// A new buffer holding the XeSD as compact XML; the caller owns one reference.
BufferArray* xmlBody(const XeSD& body)
{
    auto* buffer = new BufferArray();
    XeCore::BufferArrayStream stream(buffer);
    XeSDXMLFormatter().format(body, stream, XeSDFormatter::FORMAT_PLAIN);
    stream.flush();
    return buffer;
}

BufferArray* textBody(const std::string& text)
{
    auto* buffer = new BufferArray();
    buffer->append(text.data(), text.size());
    return buffer;
}

// Holds the one reference an operation owns to a buffer it made.
struct BufferRef
{
    explicit BufferRef(BufferArray* buffer) : mBuffer(buffer) {}
    ~BufferRef()
    {
        if (mBuffer)
        {
            mBuffer->release();
        }
    }
    BufferRef(const BufferRef&) = delete;
    BufferRef& operator=(const BufferRef&) = delete;
    BufferArray* get() const { return mBuffer; }
    BufferArray* mBuffer;
};

bool headerEquals(const HttpResponse* response, const std::string& name, const std::string& value)
{
    const auto& headers = response->getHeaders();
    const std::string* found = headers ? headers->find(name) : nullptr;
    return found && *found == value;
}

// A JSON body serialised for sending. Such bodies may carry other services'
// tokens, so only their length reaches the log.
BufferArray* jsonBody(const XeSD& body, const char* tag)
{
    const std::string text = boost::json::serialize(XesdToJson(body));
    XE_DEBUGS(tag) << "JSON Generates: " << text.size() << " bytes";
    return textBody(text);
}
} // namespace

void setSettingAccessors(const BoolSettingGetter& getter, const BoolSettingDeclarer& declarer)
{
    sBoolGetter = getter;
    sBoolDeclarer = declarer;
    if (sBoolDeclarer)
    {
        sBoolDeclarer(LOG_BODY_SETTING, false, "Log the entire HTTP body in the case of an HTTP error.");
    }
}

void setMessageSystemPortSource(const ListenPortSource& source)
{
    sPortSource = source;
}

std::uint32_t messageSystemPort()
{
    return sPortSource ? sPortSource() : 0;
}

bool responseToXeSD(HttpResponse* response, bool logErrors, XeSD& out)
{
    if (!hasBody(response))
    {
        return false;
    }
    XeCore::BufferArrayStream stream(response->getBody());
    XeSDXMLParser parser(logErrors);
    XeSD value;
    if (parser.parse(stream, value, XeSDSerialize::UNLIMITED) <= 0)
    {
        return false;
    }
    out = value;
    return true;
}

std::string responseToText(HttpResponse* response)
{
    static constexpr std::size_t LIMIT = 1024;
    if (!hasBody(response))
    {
        return "[Empty]";
    }
    XeSD parsed;
    if (responseToXeSD(response, false, parsed))
    {
        std::ostringstream text;
        XeSDNotationFormatter().format(parsed, text, XeSDFormatter::FORMAT_PRETTY);
        const std::string s = text.str();
        if (!s.empty())
        {
            return s.substr(0, std::min(s.size(), LIMIT));
        }
    }
    char bytes[LIMIT];
    const std::size_t got = response->getBody()->read(0, bytes, LIMIT);
    if (got > 0)
    {
        return std::string(bytes, std::find(bytes, bytes + got, '\0'));
    }
    return "[Empty]";
}

HttpHandle requestPostWithXeSD(const XeCore::HttpRequest::ptr_t& request, XeCore::policy_t pclass,
                               const std::string& url, const XeSD& body, const XeCore::HttpOptions::ptr_t& options,
                               const XeCore::HttpHeaders::ptr_t& headers, const XeCore::HttpHandler::ptr_t& handler)
{
    BufferRef buffer(xmlBody(body));
    return request->requestPost(pclass, url, buffer.get(), options, headers, handler);
}

HttpHandle requestPutWithXeSD(const XeCore::HttpRequest::ptr_t& request, XeCore::policy_t pclass,
                              const std::string& url, const XeSD& body, const XeCore::HttpOptions::ptr_t& options,
                              const XeCore::HttpHeaders::ptr_t& headers, const XeCore::HttpHandler::ptr_t& handler)
{
    BufferRef buffer(xmlBody(body));
    return request->requestPut(pclass, url, buffer.get(), options, headers, handler);
}

void logMessageSuccess(const std::string& source, const std::string& url, const std::string& message)
{
    XE_INFOS() << source << " Success '" << message << "' for " << url;
}

void logMessageFail(const std::string& source, const std::string& url, const std::string& message)
{
    XE_INFOS("CoreHTTP") << source << " Possible failure '" << message << "' for " << url;
}

// ---------------------------------------------------------------------------
// Reply handlers

HttpCoroHandler::HttpCoroHandler(XeEventStream& reply, bool quiet) : mReplyStream(&reply), mQuiet(quiet) {}

void HttpCoroHandler::writeStatusFields(const HttpStatus& status, const std::string& url, XeSD& target)
{
    target["success"] = XeSD(static_cast<bool>(status));
    target["type"] = XeSD(static_cast<XeSD::Integer>(status.getType()));
    target["status"] = XeSD(static_cast<XeSD::Integer>(status.getStatus()));
    target["message"] = XeSD(status.getMessage());
    target["url"] = XeSD(url);
}

void HttpCoroHandler::onCompleted(HttpHandle, HttpResponse* response)
{
    if (!response)
    {
        // Posting nothing would leave the waiting coroutine suspended for
        // good: hand it a failure instead.
        XE_WARNS("CoreHTTP") << "NULL response pointer passed !";
        XeSD result = XeSD::newMap();
        XeSD httpResult = XeSD::newMap();
        HttpStatus status(HttpStatus::TYPE_CORE, XeCore::CORE_REPLY_ERROR);
        status.setMessage("No response");
        writeStatusFields(status, "", httpResult);
        httpResult["headers"] = XeSD::newMap();
        result["http_result"] = httpResult;
        mReplyStream->post(result);
        return;
    }

    HttpStatus status = response->getStatus();
    if (status == HttpStatus(HttpStatus::TYPE_CORE, XeCore::CORE_HANDLE_NOT_FOUND))
    {
        return; // the reply of a cancel that named no request
    }

    XeSD result;
    if (status)
    {
        try
        {
            result = handleSuccess(response, status);
        }
        catch (const std::bad_alloc&)
        {
            XeError::UserAlert::raiseOutOfMemory();
            XE_ERRS("CoreHTTP") << "Failed to allocate memory for response handling.";
        }
    }
    else
    {
        result = XeSD::newMap();
        if (!mQuiet)
        {
            XE_INFOS() << "Possible failure [" << status.toTerseString() << "] cannot "
                       << response->getRequestMethod() << " url '" << response->getRequestURL() << "' because "
                       << status.toString();
        }
        if (status.getType() >= 400 && status.getType() <= 499)
        {
            bool parsed = false;
            XeSD body = parseReplyBody(response, parsed);
            if (body.isMap())
            {
                result = body;
            }
            else if (body.isDefined())
            {
                result["content"] = body;
            }
        }
    }

    addHttpResultEntry(response, status, result);
    if (!status && !mQuiet)
    {
        recordErrorBody(response, result["http_result"]);
    }
    mReplyStream->post(result);
}

void HttpCoroHandler::recordErrorBody(HttpResponse* response, XeSD& httpResult)
{
    bool parsed = false;
    XeSD body = parseReplyBody(response, parsed);
    if (parsed)
    {
        httpResult["error_body"] = body;
        std::ostringstream pretty;
        XeSDXMLFormatter().format(body, pretty, XeSDFormatter::FORMAT_PRETTY);
        XE_DEBUGS("CoreHttp") << "Returned body (parsed):\n" << pretty.str();
    }
    else
    {
        httpResult["error_body"] = XeSD(bodyText(response));
        XE_DEBUGS("CoreHttp") << "Returned body (unparsed):\n" << httpResult["error_body"].toString();
    }
    if (sBoolGetter && sBoolGetter(LOG_BODY_SETTING))
    {
        XE_WARNS("CoreHTTP") << "Returned body=\n" << httpResult["error_body"].toString();
    }
}

void HttpCoroHandler::addHttpResultEntry(HttpResponse* response, const HttpStatus& status, XeSD& result)
{
    XeSD httpResult = XeSD::newMap();
    writeStatusFields(status, mQuiet ? std::string() : response->getRequestURL(), httpResult);
    XeSD headers = XeSD::newMap();
    if (const auto& list = response->getHeaders())
    {
        for (const auto& [name, value] : *list)
        {
            headers[name] = value.empty() ? XeSD(true) : XeSD(value);
        }
    }
    httpResult["headers"] = headers;
    result["http_result"] = httpResult;
}

XeSD HttpCoroXeSDHandler::parseReplyBody(HttpResponse* response, bool& success)
{
    success = true;
    XeSD value;
    if (hasBody(response) && !responseToXeSD(response, true, value))
    {
        success = false;
        return XeSD();
    }
    return value;
}

XeSD HttpCoroXeSDHandler::handleSuccess(HttpResponse* response, HttpStatus& status)
{
    bool parsed = false;
    XeSD result = parseReplyBody(response, parsed);
    if (!parsed)
    {
        if (headerEquals(response, "content-type", XESD_CONTENT_TYPE))
        {
            XE_WARNS("CoreHTTP") << "Failed to deserialize . " << response->getRequestURL() << " [status:"
                                 << status.toString() << "] " << " body: " << responseToText(response);
            status = HttpStatus(499, "Failed to deserialize XeSD.");
        }
        return XeSD::newMap();
    }
    if (!result.isMap())
    {
        XeSD wrapped = XeSD::newMap();
        wrapped["content"] = result;
        return wrapped;
    }
    return result;
}

XeSD HttpCoroRawHandler::parseReplyBody(HttpResponse*, bool& success)
{
    success = true;
    return XeSD();
}

XeSD HttpCoroRawHandler::handleSuccess(HttpResponse* response, HttpStatus&)
{
    XeSD result = XeSD::newMap();
    if (hasBody(response))
    {
        const std::string bytes = bodyText(response);
        result["raw"] = XeSD(XeSD::Binary(bytes.begin(), bytes.end()));
    }
    return result;
}

namespace
{
// Parses the body as JSON within the nesting limit; the error text of the
// JSON library on failure.
bool parseJsonBody(HttpResponse* response, XeSD& out, std::string& error)
{
    boost::json::parse_options options;
    options.max_depth = HttpCoroJSONHandler::MAX_DEPTH;
    boost::system::error_code ec;
    const std::string text = bodyText(response);
    boost::json::value value = boost::json::parse(text, ec, boost::json::storage_ptr(), options);
    if (ec)
    {
        error = ec.message();
        return false;
    }
    out = XesdFromJson(value);
    return true;
}
} // namespace

XeSD HttpCoroJSONHandler::parseReplyBody(HttpResponse* response, bool& success)
{
    success = true;
    XeSD value;
    std::string error;
    if (hasBody(response) && !parseJsonBody(response, value, error))
    {
        success = false;
        return XeSD();
    }
    return value;
}

XeSD HttpCoroJSONHandler::handleSuccess(HttpResponse* response, HttpStatus& status)
{
    XeSD result = XeSD::newMap();
    if (hasBody(response))
    {
        std::string error;
        XeSD value;
        if (parseJsonBody(response, value, error))
        {
            result = value;
        }
        else
        {
            status = HttpStatus(499, error);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Main-loop pumping

HttpRequestPumper::HttpRequestPumper(const XeCore::HttpRequest::ptr_t& request) : mRequest(request)
{
    mMainLoopConnection = XeEventPumps::getInstance()->obtain("mainloop").listen(
        "", [this](const XeSD& event) { return pumpOnMainLoop(event); });
}

HttpRequestPumper::~HttpRequestPumper()
{
    if (mMainLoopConnection.connected())
    {
        mMainLoopConnection.disconnect();
    }
    mRequest.reset();
}

bool HttpRequestPumper::pumpOnMainLoop(const XeSD&)
{
    if (mRequest->getStatus() != HttpStatus(HttpStatus::TYPE_CORE, XeCore::CORE_OP_CANCELED))
    {
        mRequest->update(0);
    }
    return false;
}

// ---------------------------------------------------------------------------
// The adapter

const std::string HttpCoroutineAdapter::KEY_HTTP_RESULT = "http_result";
const std::string HttpCoroutineAdapter::KEY_SUCCESS = "success";
const std::string HttpCoroutineAdapter::KEY_TYPE = "type";
const std::string HttpCoroutineAdapter::KEY_STATUS = "status";
const std::string HttpCoroutineAdapter::KEY_MESSAGE = "message";
const std::string HttpCoroutineAdapter::KEY_URL = "url";
const std::string HttpCoroutineAdapter::KEY_HEADERS = "headers";
const std::string HttpCoroutineAdapter::KEY_CONTENT = "content";
const std::string HttpCoroutineAdapter::KEY_RAW = "raw";

HttpCoroutineAdapter::HttpCoroutineAdapter(const std::string& name, XeCore::policy_t policyClass)
    : mName(name), mPolicyClass(policyClass), mPendingHandle(XeCore::HTTP_HANDLE_INVALID)
{
}

HttpCoroutineAdapter::~HttpCoroutineAdapter()
{
    try
    {
        cancelSuspendedOperation();
    }
    catch (const std::exception& e)
    {
        XE_ERRS("CoreHTTP") << "Cancel while destroying adapter " << mName << " failed: " << e.what();
    }
}

template <class Handler>
XeSD HttpCoroutineAdapter::runOperation(const RequestPtr& request, const std::string& url,
                                        const std::string& pumpName, bool quiet, HeadersPtr headers,
                                        const Issue& issue)
{
    XeEventStream replyPump(pumpName, true);
    HttpCoroHandler::ptr_t handler = std::make_shared<Handler>(replyPump, quiet);
    HttpRequestPumper pumper(request);

    addDefaultHeaders(headers);
    const HttpHandle handle = issue(headers, handler);
    if (handle == XeCore::HTTP_HANDLE_INVALID)
    {
        return buildImmediateErrorResult(request, quiet ? std::string() : url);
    }
    rememberOperation(handle, request, handler);
    XeSD result = xecoro::postAndSuspend(XeSD(), XeEventPumpOrPumpName(), replyPump, XeSD());
    forgetOperation();
    return result;
}

XeSD HttpCoroutineAdapter::getAndSuspend(const RequestPtr& request, const std::string& url, OptionsPtr options,
                                         HeadersPtr headers)
{
    return runOperation<HttpCoroXeSDHandler>(request, url, mName + "Reply", false, headers,
                                             [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                 return request->requestGet(mPolicyClass, url, options, h, handler);
                                             });
}

XeSD HttpCoroutineAdapter::getJsonAndSuspend(const RequestPtr& request, const std::string& url,
                                             OptionsPtr options, HeadersPtr headers)
{
    return runOperation<HttpCoroJSONHandler>(request, url, mName + "Reply", false, headers,
                                             [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                 return request->requestGet(mPolicyClass, url, options, h, handler);
                                             });
}

XeSD HttpCoroutineAdapter::getRawAndSuspend(const RequestPtr& request, const std::string& url, OptionsPtr options,
                                            HeadersPtr headers)
{
    return runOperation<HttpCoroRawHandler>(request, url, mName + "Reply", false, headers,
                                            [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                return request->requestGet(mPolicyClass, url, options, h, handler);
                                            });
}

XeSD HttpCoroutineAdapter::deleteAndSuspend(const RequestPtr& request, const std::string& url, OptionsPtr options,
                                            HeadersPtr headers)
{
    return runOperation<HttpCoroXeSDHandler>(request, url, mName + "Reply", false, headers,
                                             [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                 return request->requestDelete(mPolicyClass, url, options, h,
                                                                               handler);
                                             });
}

XeSD HttpCoroutineAdapter::deleteJsonAndSuspend(const RequestPtr& request, const std::string& url,
                                                OptionsPtr options, HeadersPtr headers)
{
    return runOperation<HttpCoroJSONHandler>(request, url, mName + "Reply", false, headers,
                                             [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                 return request->requestDelete(mPolicyClass, url, options, h,
                                                                               handler);
                                             });
}

XeSD HttpCoroutineAdapter::copyAndSuspend(const RequestPtr& request, const std::string& url,
                                          const std::string& dest, OptionsPtr options, HeadersPtr headers)
{
    if (!headers)
    {
        headers = std::make_shared<XeCore::HttpHeaders>();
    }
    headers->append("Destination", dest);
    return runOperation<HttpCoroXeSDHandler>(request, url, mName + "Reply", false, headers,
                                             [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                 return request->requestCopy(mPolicyClass, url, options, h, handler);
                                             });
}

XeSD HttpCoroutineAdapter::putAndSuspend(const RequestPtr& request, const std::string& url, const XeSD& body,
                                         OptionsPtr options, HeadersPtr headers)
{
    return runOperation<HttpCoroXeSDHandler>(request, url, mName + "Reply", false, headers,
                                             [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                 BufferRef buffer(xmlBody(body));
                                                 return request->requestPut(mPolicyClass, url, buffer.get(), options,
                                                                            h, handler);
                                             });
}

XeSD HttpCoroutineAdapter::patchAndSuspend(const RequestPtr& request, const std::string& url, const XeSD& body,
                                           OptionsPtr options, HeadersPtr headers)
{
    return runOperation<HttpCoroXeSDHandler>(request, url, mName + "Reply", false, headers,
                                             [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                 BufferRef buffer(xmlBody(body));
                                                 return request->requestPatch(mPolicyClass, url, buffer.get(),
                                                                              options, h, handler);
                                             });
}

XeSD HttpCoroutineAdapter::putJsonAndSuspend(const RequestPtr& request, const std::string& url, const XeSD& body,
                                             OptionsPtr options, HeadersPtr headers)
{
    return runOperation<HttpCoroJSONHandler>(request, url, mName, false, headers,
                                             [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                 BufferRef buffer(jsonBody(body, "Http::put"));
                                                 return request->requestPut(mPolicyClass, url, buffer.get(), options,
                                                                            h, handler);
                                             });
}

XeSD HttpCoroutineAdapter::postAndSuspend(const RequestPtr& request, const std::string& url, const XeSD& body,
                                          OptionsPtr options, HeadersPtr headers)
{
    return runOperation<HttpCoroXeSDHandler>(request, url, mName, false, headers,
                                             [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                 return requestPostWithXeSD(request, mPolicyClass, url, body, options,
                                                                            h, handler);
                                             });
}

XeSD HttpCoroutineAdapter::postBufferAndSuspend(const RequestPtr& request, const std::string& url,
                                                BufferArray* rawbody, OptionsPtr options, HeadersPtr headers)
{
    return runOperation<HttpCoroXeSDHandler>(request, url, mName, false, headers,
                                             [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                 return request->requestPost(mPolicyClass, url, rawbody, options, h,
                                                                             handler);
                                             });
}

XeSD HttpCoroutineAdapter::postAndSuspend(const RequestPtr& request, const std::string& url, BufferArray* rawbody,
                                          OptionsPtr options, HeadersPtr headers)
{
    return postBufferAndSuspend(request, url, rawbody, options, headers);
}

XeSD HttpCoroutineAdapter::postRawAndSuspend(const RequestPtr& request, const std::string& url,
                                             BufferArray* rawbody, OptionsPtr options, HeadersPtr headers)
{
    return runOperation<HttpCoroRawHandler>(request, url, mName, false, headers,
                                            [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                return request->requestPost(mPolicyClass, url, rawbody, options, h,
                                                                            handler);
                                            });
}

XeSD HttpCoroutineAdapter::postJsonAndSuspend(const RequestPtr& request, const std::string& url, const XeSD& body,
                                              OptionsPtr options, HeadersPtr headers)
{
    return runOperation<HttpCoroJSONHandler>(request, url, mName, false, headers,
                                             [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                 BufferRef buffer(jsonBody(body, "Http::post"));
                                                 return request->requestPost(mPolicyClass, url, buffer.get(),
                                                                             options, h, handler);
                                             });
}

XeSD HttpCoroutineAdapter::postFileAndSuspend(const RequestPtr& request, const std::string& url,
                                              const std::string& fileName, OptionsPtr options, HeadersPtr headers)
{
    BufferRef buffer(new BufferArray());
    xeifstream file(fileName, std::ios_base::binary);
    if (file.is_open())
    {
        std::vector<char> chunk(BufferArray::BLOCK_ALLOC_SIZE);
        while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0)
        {
            buffer.get()->append(chunk.data(), static_cast<std::size_t>(file.gcount()));
        }
        file.close();
    }
    return postBufferAndSuspend(request, url, buffer.get(), options, headers);
}

XeSD HttpCoroutineAdapter::postFileAndSuspend(const RequestPtr& request, const std::string& url,
                                              const XeUUID& assetId, XeAssetType::EType assetType,
                                              OptionsPtr options, HeadersPtr headers)
{
    BufferRef buffer(new BufferArray());
    XeFileSystem file(assetId, assetType, XeFileSystem::READ);
    const std::int32_t size = file.getSize();
    if (size > 0)
    {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (file.read(bytes.data(), size))
        {
            buffer.get()->append(bytes.data(), static_cast<std::size_t>(file.getLastBytesRead()));
        }
    }
    return postBufferAndSuspend(request, url, buffer.get(), options, headers);
}

XeSD HttpCoroutineAdapter::postQuietRawAndSuspend(const RequestPtr& request, const std::string& url,
                                                  const XeSD& body, OptionsPtr options)
{
    return runOperation<HttpCoroRawHandler>(request, url, mName, true, std::make_shared<XeCore::HttpHeaders>(),
                                            [&](const HeadersPtr& h, const HttpCoroHandler::ptr_t& handler) {
                                                return requestPostWithXeSD(request, mPolicyClass, url, body, options,
                                                                           h, handler);
                                            });
}

void HttpCoroutineAdapter::addDefaultHeaders(HeadersPtr& headers)
{
    if (!headers)
    {
        headers = std::make_shared<XeCore::HttpHeaders>();
    }
    if (!headers->find("Accept"))
    {
        headers->append("Accept", XESD_CONTENT_TYPE);
    }
    if (!headers->find("Content-Type"))
    {
        headers->append("Content-Type", XESD_CONTENT_TYPE);
    }
    if (!headers->find(LISTEN_PORT_HEADER))
    {
        if (const std::uint32_t port = messageSystemPort())
        {
            headers->append(LISTEN_PORT_HEADER, std::to_string(port));
        }
    }
}

void HttpCoroutineAdapter::cancelSuspendedOperation()
{
    RequestPtr request = mPendingRequest.lock();
    HttpCoroHandler::ptr_t handler = mPendingHandler.lock();
    if (request && handler && mPendingHandle != XeCore::HTTP_HANDLE_INVALID)
    {
        forgetOperation();
        XE_INFOS() << "Canceling yielding request!";
        // The handle is already cleared: the cancel names no request, so the
        // transfer goes on and its own reply still wakes the coroutine.
        request->requestCancel(mPendingHandle, handler);
    }
}

XeSD HttpCoroutineAdapter::buildImmediateErrorResult(const RequestPtr& request, const std::string& url)
{
    const HttpStatus status = request->getStatus();
    if (!url.empty())
    {
        XE_WARNS("CoreHTTP") << "Error posting to " << url << " Status=" << status.getStatus()
                             << " message = " << status.getMessage();
    }
    XeSD httpResult = XeSD::newMap();
    HttpCoroHandler::writeStatusFields(status, url, httpResult);
    XeSD result = XeSD::newMap();
    result[KEY_HTTP_RESULT] = httpResult;
    return result;
}

XeCore::HttpStatus HttpCoroutineAdapter::getStatusFromXeSD(const XeSD& httpResults)
{
    const auto type = static_cast<std::uint16_t>(httpResults.get(KEY_TYPE).toInteger());
    const auto code = static_cast<std::int16_t>(httpResults.get(KEY_STATUS).toInteger());
    return HttpStatus(type, code);
}

void HttpCoroutineAdapter::rememberOperation(HttpHandle handle, const RequestPtr& request,
                                             const HttpCoroHandler::ptr_t& handler)
{
    mPendingRequest = request;
    mPendingHandler = handler;
    mPendingHandle = handle;
}

void HttpCoroutineAdapter::forgetOperation()
{
    mPendingRequest.reset();
    mPendingHandler.reset();
    mPendingHandle = XeCore::HTTP_HANDLE_INVALID;
}

// ---------------------------------------------------------------------------
// Trivial coroutines

namespace
{
enum class TrivialKind
{
    Get,
    Post,
    Del
};

void trivialCoro(TrivialKind kind, const std::string& url, XeCore::policy_t policyId, const XeSD& postData,
                 const HttpCoroutineAdapter::ResultCallback& success,
                 const HttpCoroutineAdapter::ResultCallback& failure)
{
    static const char* const names[] = {"genericGetCoro", "genericPostCoro", "genericDelCoro"};
    static const char* const verbs[] = {"GET", "POST", "DEL"};
    const int index = static_cast<int>(kind);
    auto adapter = std::make_shared<HttpCoroutineAdapter>(names[index], policyId);
    auto request = std::make_shared<XeCore::HttpRequest>();
    auto options = std::make_shared<XeCore::HttpOptions>();
    options->setWantHeaders(true);
    auto headers = std::make_shared<XeCore::HttpHeaders>();

    XE_INFOS("HttpCoroutineAdapter", names[index]) << "Generic " << verbs[index] << " for " << url;
    XeSD result;
    switch (kind)
    {
        case TrivialKind::Get:
            result = adapter->getAndSuspend(request, url, options, headers);
            break;
        case TrivialKind::Post:
            result = adapter->postAndSuspend(request, url, postData, options, headers);
            break;
        case TrivialKind::Del:
            result = adapter->deleteAndSuspend(request, url, options, headers);
            break;
    }
    const XeSD httpResults = result[HttpCoroutineAdapter::KEY_HTTP_RESULT];
    if (HttpCoroutineAdapter::getStatusFromXeSD(httpResults))
    {
        if (success)
        {
            success(result);
        }
    }
    else if (failure)
    {
        failure(httpResults);
    }
}
} // namespace

void HttpCoroutineAdapter::trivialGetCoro(std::string url, XeCore::policy_t policyId, ResultCallback success,
                                          ResultCallback failure)
{
    trivialCoro(TrivialKind::Get, url, policyId, XeSD(), success, failure);
}

void HttpCoroutineAdapter::trivialPostCoro(std::string url, XeCore::policy_t policyId, XeSD postData,
                                           ResultCallback success, ResultCallback failure)
{
    trivialCoro(TrivialKind::Post, url, policyId, postData, success, failure);
}

void HttpCoroutineAdapter::trivialDelCoro(std::string url, XeCore::policy_t policyId, ResultCallback success,
                                          ResultCallback failure)
{
    trivialCoro(TrivialKind::Del, url, policyId, XeSD(), success, failure);
}

void HttpCoroutineAdapter::startTrivialGet(const std::string& url, XeCore::policy_t policyId,
                                           const ResultCallback& success, const ResultCallback& failure)
{
    XeCoros::getInstance()->launch("HttpCoroutineAdapter::genericGetCoro",
                                   [=] { trivialGetCoro(url, policyId, success, failure); });
}

void HttpCoroutineAdapter::startTrivialPost(const std::string& url, XeCore::policy_t policyId,
                                            const XeSD& postData, const ResultCallback& success,
                                            const ResultCallback& failure)
{
    XeCoros::getInstance()->launch("HttpCoroutineAdapter::genericPostCoro",
                                   [=] { trivialPostCoro(url, policyId, postData, success, failure); });
}

void HttpCoroutineAdapter::startTrivialPost(const std::string& url, const XeSD& postData,
                                            const ResultCallback& success, const ResultCallback& failure)
{
    startTrivialPost(url, XeCore::POLICY_CLASS_DEFAULT, postData, success, failure);
}

void HttpCoroutineAdapter::startTrivialDelete(const std::string& url, XeCore::policy_t policyId,
                                              const ResultCallback& success, const ResultCallback& failure)
{
    XeCoros::getInstance()->launch("HttpCoroutineAdapter::genericDelCoro",
                                   [=] { trivialDelCoro(url, policyId, success, failure); });
}

void HttpCoroutineAdapter::startLoggedPost(const std::string& url, const XeSD& postData,
                                           const std::string& successText, const std::string& failureText)
{
    ResultCallback success;
    ResultCallback failure;
    if (!successText.empty())
    {
        success = [=](const XeSD&) { logMessageSuccess("HttpCoroutineAdapter", url, successText); };
    }
    if (!failureText.empty())
    {
        failure = [=](const XeSD&) { logMessageFail("HttpCoroutineAdapter", url, failureText); };
    }
    startTrivialPost(url, postData, success, failure);
}
} // namespace XeCoreHttpUtil
