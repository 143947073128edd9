#include "httpoprequest.h"

#include "bufferarray.h"
#include "httplibcurl.h"
#include "httppolicy.h"
#include "httpstats.h"
#include "xehttp.h"

#include "xeerror.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace XeCore
{
namespace
{
// The longest retry delay a request computes from its options.
constexpr std::uint64_t kMaxBackoffCap = 20000000;
// Connect and transfer time-outs without options, and their ceiling.
constexpr long kDefaultTimeoutSecs = 30;
constexpr long kMaxTimeoutSecs = 3600;
constexpr long kMaxRedirects = 10;
// How much of one libcurl trace call is looked at and shown.
constexpr std::size_t kDebugScanLimit = 256;
constexpr std::size_t kDebugShowLimit = 200;

std::atomic<proxy_settings_fn> sProxyHook{nullptr};

// Leading blanks of a header name or value.
const char* skipBlanks(const char* text)
{
    while (*text == ' ' || *text == '\t')
    {
        ++text;
    }
    return text;
}

// Reads an unsigned 32-bit decimal number at text; the position after it,
// or null when no digit is there or the value does not fit.
const char* readU32(const char* text, std::uint32_t& value)
{
    std::uint64_t v = 0;
    const char* p = text;
    while (std::isdigit(static_cast<unsigned char>(*p)))
    {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > std::numeric_limits<std::uint32_t>::max())
        {
            return nullptr;
        }
        ++p;
    }
    if (p == text)
    {
        return nullptr;
    }
    value = static_cast<std::uint32_t>(v);
    return p;
}

// "first-last/full" or "first-last/*" (full 0); false when neither reads.
bool readRange(const std::string& token, std::uint32_t& first, std::uint32_t& last, std::uint32_t& full,
               bool& star)
{
    const char* p = readU32(token.c_str(), first);
    if (!p || *p++ != '-' || !(p = readU32(p, last)) || *p++ != '/')
    {
        return false;
    }
    star = *p == '*';
    if (star)
    {
        full = 0;
        return true;
    }
    return readU32(p, full) != nullptr;
}

// Header lines whose values are credentials.
constexpr const char* kSecretHeaders[] = {"authorization:", "proxy-authorization:", "cookie:", "set-cookie:"};

// Header text with the values of credential headers replaced, so that a
// trace never writes them to the log.
std::string redactCredentials(const char* data, std::size_t len)
{
    std::string text(data, len);
    std::size_t line = 0;
    while (line < text.size())
    {
        std::size_t end = text.find('\n', line);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        for (const char* name : kSecretHeaders)
        {
            const std::size_t name_len = std::strlen(name);
            if (end - line >= name_len && strncasecmp(text.c_str() + line, name, name_len) == 0)
            {
                std::size_t value_end = end;
                if (value_end > line && text[value_end - 1] == '\r')
                {
                    --value_end;
                }
                const std::size_t value = line + name_len;
                text.replace(value, value_end - value, " <hidden>");
                end = text.find('\n', line);
                if (end == std::string::npos)
                {
                    end = text.size();
                }
                break;
            }
        }
        line = end + 1;
    }
    return text;
}

HttpStatus coreStatus(HttpError error)
{
    return HttpStatus(HttpStatus::TYPE_CORE, error);
}
} // namespace

void setProxySettingsHook(proxy_settings_fn hook)
{
    sProxyHook = hook;
}

HttpOpRequest::HttpOpRequest() = default;

HttpOpRequest::~HttpOpRequest()
{
    if (mCurlHandle)
    {
        // Only a handle that finished cleanly goes back to the cache.
        curl_easy_cleanup(mCurlHandle);
        mCurlHandle = nullptr;
    }
    if (mCurlHeaders)
    {
        curl_slist_free_all(mCurlHeaders);
        mCurlHeaders = nullptr;
    }
    if (mReqBody)
    {
        mReqBody->release();
        mReqBody = nullptr;
    }
    if (mReplyBody)
    {
        mReplyBody->release();
        mReplyBody = nullptr;
    }
}

const char* HttpOpRequest::methodName(std::int32_t method)
{
    static constexpr std::array<const char*, 7> kNames = {"GET", "POST", "PUT", "DELETE",
                                                          "PATCH", "COPY", "MOVE"};
    return method >= 0 && method < static_cast<std::int32_t>(kNames.size()) ? kNames[method] : "UNKNOWN";
}

HttpStatus HttpOpRequest::setupCommon(policy_t pclass, const std::string& url, BufferArray* body,
                                      const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    mReqPolicy = pclass;
    mProcFlags = 0;
    mReqURL = url;
    if (body)
    {
        body->addRef();
        if (mReqBody)
        {
            mReqBody->release();
        }
        mReqBody = body;
    }
    if (headers && !mReqHeaders)
    {
        mReqHeaders = headers;
    }
    if (options && !mOptions)
    {
        mOptions = options;
        if (options->getWantHeaders())
        {
            mProcFlags |= FLAG_SAVE_HEADERS;
        }
        if (options->getUseRetryAfter())
        {
            mProcFlags |= FLAG_READ_RETRY_AFTER;
        }
        mRetryLimit = std::clamp(options->getRetries(), 0, 100);
        mTracing = std::max(mTracing, std::clamp(options->getTrace(), 0, 3));
        mMinBackoff = std::min(options->getMinRetryBackoff(), kMaxBackoffCap);
        mMaxBackoff =
            std::clamp(options->getMaxRetryBackoff(), mMinBackoff, kMaxBackoffCap);
    }
    return HttpStatus();
}

HttpStatus HttpOpRequest::setupWith(EMethod method, policy_t pclass, const std::string& url, BufferArray* body,
                                    const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    const HttpStatus status = setupCommon(pclass, url, body, options, headers);
    mReqMethod = method;
    return status;
}

HttpStatus HttpOpRequest::setupGet(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                                   const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_GET, pclass, url, nullptr, options, headers);
}

HttpStatus HttpOpRequest::setupGetRange(policy_t pclass, const std::string& url, std::size_t offset,
                                        std::size_t len, const HttpOptions::ptr_t& options,
                                        const HttpHeaders::ptr_t& headers)
{
    if (offset > 0xFFFFFFFFu)
    {
        // The range fields are 32-bit: a wrapped offset would ask for other bytes.
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    const HttpStatus status = setupWith(METHOD_GET, pclass, url, nullptr, options, headers);
    mReqOffset = static_cast<std::uint32_t>(offset);
    mReqLength = len;
    if (offset || len)
    {
        mProcFlags |= FLAG_SCAN_RANGE;
    }
    return status;
}

HttpStatus HttpOpRequest::setupPost(policy_t pclass, const std::string& url, BufferArray* body,
                                    const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_POST, pclass, url, body, options, headers);
}

HttpStatus HttpOpRequest::setupPut(policy_t pclass, const std::string& url, BufferArray* body,
                                   const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_PUT, pclass, url, body, options, headers);
}

HttpStatus HttpOpRequest::setupDelete(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                                      const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_DELETE, pclass, url, nullptr, options, headers);
}

HttpStatus HttpOpRequest::setupPatch(policy_t pclass, const std::string& url, BufferArray* body,
                                     const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_PATCH, pclass, url, body, options, headers);
}

HttpStatus HttpOpRequest::setupCopy(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                                    const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_COPY, pclass, url, nullptr, options, headers);
}

void HttpOpRequest::stageFromRequest(HttpService* service)
{
    service->getPolicy().addOp(std::static_pointer_cast<HttpOpRequest>(shared_from_this()));
}

void HttpOpRequest::stageFromReady(HttpService* service)
{
    service->getTransport().addOp(std::static_pointer_cast<HttpOpRequest>(shared_from_this()));
}

void HttpOpRequest::stageFromActive(HttpService*)
{
    if (mReplyLength && mReplyBody && mReplyBody->size() && mReplyBody->size() != mReplyLength)
    {
        mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_BAD_CONTENT_RANGE);
    }
    if (mCurlHeaders)
    {
        curl_slist_free_all(mCurlHeaders);
        mCurlHeaders = nullptr;
    }
    std::vector<char>().swap(mCurlTemp);
    addAsReply();
}

HttpStatus HttpOpRequest::cancelOp()
{
    mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_OP_CANCELED);
    addAsReply();
    return HttpStatus();
}

void HttpOpRequest::notifyHandler(HttpRequest*)
{
    if (!mUserHandler)
    {
        return;
    }
    HttpResponse* response = new HttpResponse();
    response->setStatus(mStatus);
    response->setBody(mReplyBody);
    response->setHeaders(mReplyHeaders);
    response->setRequestURL(mReqURL);
    response->setRequestMethod(methodName(mReqMethod));
    if (mReplyOffset || mReplyLength)
    {
        response->setRange(mReplyOffset, static_cast<std::uint32_t>(mReplyLength),
                           static_cast<std::uint32_t>(mReplyFullLength));
    }
    response->setContentType(mReplyContentType);
    response->setRetries(static_cast<std::uint32_t>(mRetries),
                         static_cast<std::uint32_t>(mRetries503));
    response->setTransferStats(std::make_shared<HttpResponse::TransferStats>(mStats));
    mUserHandler->onCompleted(getOrCreateHandle(), response);
    response->release();
}

HttpOpRequest::ptr_t HttpOpRequest::requestFromHandle(HttpHandle handle)
{
    return std::dynamic_pointer_cast<HttpOpRequest>(findByHandle(handle));
}

void HttpOpRequest::setopt(int option, long value)
{
    mOptionsSet.push_back({option, value});
    check_curl_easy_code(curl_easy_setopt(mCurlHandle, static_cast<CURLoption>(option), value), option);
}

void HttpOpRequest::setopt(int option, const char* value)
{
    mOptionsSet.push_back({option, std::string(value ? value : "")});
    check_curl_easy_code(curl_easy_setopt(mCurlHandle, static_cast<CURLoption>(option), value), option);
}

void HttpOpRequest::setopt(int option, const void* pointer, bool isFunction)
{
    mOptionsSet.push_back({option, pointer});
    // libcurl reads a function option as a function pointer; on the
    // platforms built for, both pointer kinds have one representation.
    const CURLcode code = isFunction
                              ? curl_easy_setopt(mCurlHandle, static_cast<CURLoption>(option),
                                                 reinterpret_cast<void (*)()>(const_cast<void*>(pointer)))
                              : curl_easy_setopt(mCurlHandle, static_cast<CURLoption>(option), pointer);
    check_curl_easy_code(code, option);
}

const HttpOpRequest::option_value_t* HttpOpRequest::findOptionSet(int option) const
{
    for (auto it = mOptionsSet.rbegin(); it != mOptionsSet.rend(); ++it)
    {
        if (it->mOption == option)
        {
            return &it->mValue;
        }
    }
    return nullptr;
}

std::vector<std::string> HttpOpRequest::getHeaderList() const
{
    std::vector<std::string> lines;
    for (const curl_slist* node = mCurlHeaders; node; node = node->next)
    {
        lines.emplace_back(node->data);
    }
    return lines;
}

void HttpOpRequest::appendHeader(const char* line)
{
    curl_slist* list = curl_slist_append(mCurlHeaders, line);
    if (list)
    {
        mCurlHeaders = list;
    }
}

void HttpOpRequest::releaseTransportState()
{
    mCurlActive = false;
    // The transport owns the handle between attempts; it is only forgotten.
    mCurlHandle = nullptr;
    if (mCurlHeaders)
    {
        curl_slist_free_all(mCurlHeaders);
        mCurlHeaders = nullptr;
    }
    mCurlBodyPos = 0;
    if (mReplyBody)
    {
        mReplyBody->release();
        mReplyBody = nullptr;
    }
    mReplyOffset = 0;
    mReplyLength = 0;
    mReplyFullLength = 0;
    mReplyHeaders.reset();
    mReplyContentType.clear();
    mCertCheckFailed = false;
    mOptionsSet.clear();
}

bool HttpOpRequest::verifiesPeer() const
{
    return mOptions ? mOptions->getSSLVerifyPeer() : HttpOptions::getDefaultSSLVerifyPeer();
}

HttpStatus HttpOpRequest::prepareRequest(HttpService* service)
{
    releaseTransportState();

    HttpPolicy& policy = service->getPolicy();
    const HttpPolicyClassOptions& classOptions = policy.getClassOptions(mReqPolicy);
    const HttpPolicyGlobal& globals = policy.getGlobalOptions();
    mCurlHandle = service->getTransport().getHandleCache().takeHandle();
    if (!mCurlHandle)
    {
        XE_WARNS("CoreHttp") << "Failed to allocate libcurl easy handle.  Continuing.";
        return coreStatus(CORE_BAD_ALLOC);
    }
    void* const handle = getOrCreateHandle();

    setopt(CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    setopt(CURLOPT_NOSIGNAL, 1L);
    setopt(CURLOPT_NOPROGRESS, 1L);
    setopt(CURLOPT_URL, mReqURL.c_str());
    setopt(CURLOPT_PRIVATE, handle, false);
    setopt(CURLOPT_ACCEPT_ENCODING, "");
    setopt(CURLOPT_AUTOREFERER, 1L);
    setopt(CURLOPT_MAXREDIRS, kMaxRedirects);
    setopt(CURLOPT_WRITEFUNCTION, reinterpret_cast<const void*>(&writeCallback), true);
    setopt(CURLOPT_WRITEDATA, handle, false);
    setopt(CURLOPT_READFUNCTION, reinterpret_cast<const void*>(&readCallback), true);
    setopt(CURLOPT_READDATA, handle, false);
    setopt(CURLOPT_SEEKFUNCTION, reinterpret_cast<const void*>(&seekCallback), true);
    setopt(CURLOPT_SEEKDATA, handle, false);
    setopt(CURLOPT_COOKIEFILE, "");

    policy_callback_t verifyCallback;
    globals.get(PolicyOption::SslVerifyCallback, &verifyCallback);
    mCallbackSSLVerify = verifyCallback;
    if (verifyCallback)
    {
        setopt(CURLOPT_SSL_CTX_FUNCTION, reinterpret_cast<const void*>(&sslCtxCallback), true);
        setopt(CURLOPT_SSL_CTX_DATA, handle, false);
    }

    // Peer and host are checked unless the caller (or, without options, the
    // process-wide default) opts out.
    const bool verifyPeer = verifiesPeer();
    const bool verifyHost = mOptions ? mOptions->getSSLVerifyHost() : verifyPeer;
    setopt(CURLOPT_FOLLOWLOCATION, mOptions ? static_cast<long>(mOptions->getFollowRedirects()) : 1L);
    setopt(CURLOPT_SSL_VERIFYPEER, static_cast<long>(verifyPeer));
    setopt(CURLOPT_SSL_VERIFYHOST, verifyHost ? 2L : 0L);
    const bool headersOnly = mOptions && mOptions->getHeadersOnly();
    setopt(CURLOPT_NOBODY, static_cast<long>(headersOnly));
    setopt(CURLOPT_DNS_CACHE_TIMEOUT, mOptions ? static_cast<long>(mOptions->getDNSCacheTimeout()) : -1L);

    std::int32_t useProxy = 0;
    globals.get(PolicyOption::UseXeProxy, &useProxy);
    std::string httpProxy;
    globals.get(PolicyOption::HttpProxy, &httpProxy);
    if (useProxy)
    {
        if (proxy_settings_fn hook = sProxyHook.load())
        {
            hook(mCurlHandle);
        }
    }
    else if (!httpProxy.empty())
    {
        setopt(CURLOPT_PROXY, httpProxy.c_str());
        setopt(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    }
    std::string caFile;
    globals.get(PolicyOption::CaFile, &caFile);
    if (!caFile.empty())
    {
        setopt(CURLOPT_CAINFO, caFile.c_str());
    }
    std::string caPath;
    globals.get(PolicyOption::CaPath, &caPath);
    if (!caPath.empty())
    {
        setopt(CURLOPT_CAPATH, caPath.c_str());
    }

    const long bodySize = mReqBody ? static_cast<long>(mReqBody->size()) : 0L;
    switch (mReqMethod)
    {
    case METHOD_GET:
        if (!headersOnly)
        {
            setopt(CURLOPT_HTTPGET, 1L);
        }
        break;
    case METHOD_POST:
        setopt(CURLOPT_POST, 1L);
        setopt(CURLOPT_ACCEPT_ENCODING, "");
        setopt(CURLOPT_POSTFIELDS, nullptr, false);
        setopt(CURLOPT_POSTFIELDSIZE, bodySize);
        appendHeader("Expect:");
        break;
    case METHOD_PATCH:
        setopt(CURLOPT_CUSTOMREQUEST, "PATCH");
        [[fallthrough]];
    case METHOD_PUT:
        setopt(CURLOPT_UPLOAD, 1L);
        setopt(CURLOPT_INFILESIZE, bodySize);
        appendHeader("Expect:");
        break;
    case METHOD_DELETE:
        setopt(CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case METHOD_COPY:
        setopt(CURLOPT_CUSTOMREQUEST, "COPY");
        break;
    case METHOD_MOVE:
        setopt(CURLOPT_CUSTOMREQUEST, "MOVE");
        break;
    default:
        XE_ERRS("CoreHttp") << "Invalid HTTP method in request:  " << mReqMethod << ".  Can't recover.";
        break;
    }

    appendHeader("Connection: keep-alive");
    appendHeader("Keep-alive: 300");

    if (mTracing >= 2)
    {
        setopt(CURLOPT_VERBOSE, 1L);
        setopt(CURLOPT_DEBUGDATA, handle, false);
        setopt(CURLOPT_DEBUGFUNCTION, reinterpret_cast<const void*>(&debugCallback), true);
    }

    if (mReqMethod == METHOD_GET && (mReqOffset || mReqLength))
    {
        // Worked out in 64 bits: a 32-bit end would wrap and ask for other
        // bytes. A length running past the largest offset asks for the rest.
        char range_line[64];
        const std::uint64_t offset = mReqOffset;
        if (mReqLength && mReqLength <= std::numeric_limits<std::uint64_t>::max() - offset)
        {
            std::snprintf(range_line, sizeof(range_line), "Range: bytes=%llu-%llu",
                          static_cast<unsigned long long>(offset),
                          static_cast<unsigned long long>(offset + mReqLength - 1));
        }
        else
        {
            std::snprintf(range_line, sizeof(range_line), "Range: bytes=%llu-",
                          static_cast<unsigned long long>(offset));
        }
        appendHeader(range_line);
    }

    appendHeader("Pragma:");

    long xfer_timeout = kDefaultTimeoutSecs;
    long timeout = kDefaultTimeoutSecs;
    if (mOptions)
    {
        timeout = std::clamp(static_cast<long>(mOptions->getTimeout()), 0L, kMaxTimeoutSecs);
        const long transfer = mOptions->getTransferTimeout();
        xfer_timeout = transfer > kMaxTimeoutSecs ? kMaxTimeoutSecs : (transfer >= 1 ? transfer : timeout);
    }
    if (classOptions.mPipelining > 1)
    {
        xfer_timeout *= 2;
        if (std::getenv("VIEWERASSET"))
        {
            setopt(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_0));
        }
    }
    setopt(CURLOPT_TIMEOUT, xfer_timeout);
    setopt(CURLOPT_CONNECTTIMEOUT, timeout);

    if (mReqHeaders)
    {
        for (const auto& header : *mReqHeaders)
        {
            appendHeader((header.first + ": " + header.second).c_str());
        }
    }
    setopt(CURLOPT_HTTPHEADER, mCurlHeaders, false);

    if (mProcFlags & (FLAG_SCAN_RANGE | FLAG_SAVE_HEADERS | FLAG_READ_RETRY_AFTER))
    {
        setopt(CURLOPT_HEADERFUNCTION, reinterpret_cast<const void*>(&headerCallback), true);
        setopt(CURLOPT_HEADERDATA, handle, false);
    }
    return HttpStatus();
}

std::size_t HttpOpRequest::writeCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata)
{
    const ptr_t op = requestFromHandle(userdata);
    if (!op)
    {
        return 0;
    }
    if (!op->mReplyBody)
    {
        op->mReplyBody = new BufferArray();
    }
    const std::size_t req_size = size * nmemb;
    const std::size_t write_size = op->mReplyBody->append(data, req_size);
    if (HTTPStats* stats = HTTPStats::instance())
    {
        stats->recordDataReceived(static_cast<std::uint32_t>(write_size));
    }
    return write_size;
}

std::size_t HttpOpRequest::readCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata)
{
    const ptr_t op = requestFromHandle(userdata);
    if (!op || !op->mReqBody)
    {
        return 0;
    }
    const std::size_t body_size = op->mReqBody->size();
    if (body_size <= op->mCurlBodyPos)
    {
        if (body_size < op->mCurlBodyPos)
        {
            XE_WARNS("CoreHttp") << "Request body position beyond body size.  Truncating request body.";
        }
        return 0;
    }
    const std::size_t do_size = std::min(body_size - op->mCurlBodyPos, size * nmemb);
    const std::size_t read_size = op->mReqBody->read(op->mCurlBodyPos, data, do_size);
    if (HTTPStats* stats = HTTPStats::instance())
    {
        stats->recordDataSent(static_cast<std::uint32_t>(read_size));
    }
    op->mCurlBodyPos += read_size;
    return read_size;
}

int HttpOpRequest::seekCallback(void* userdata, std::int64_t offset, int origin)
{
    const ptr_t op = requestFromHandle(userdata);
    if (!op || !op->mReqBody)
    {
        return CURL_SEEKFUNC_OK;
    }
    const std::int64_t size = static_cast<std::int64_t>(op->mReqBody->size());
    std::int64_t new_pos = 0;
    switch (origin)
    {
    case SEEK_SET:
        new_pos = offset;
        break;
    case SEEK_END:
        new_pos = offset + size;
        break;
    case SEEK_CUR:
        new_pos = offset + static_cast<std::int64_t>(op->mCurlBodyPos);
        break;
    default:
        return CURL_SEEKFUNC_CANTSEEK;
    }
    if (new_pos < 0 || new_pos >= size)
    {
        XE_WARNS("CoreHttp") << "Attempt to seek to position outside post body.";
        return CURL_SEEKFUNC_CANTSEEK;
    }
    op->mCurlBodyPos = static_cast<std::uint64_t>(new_pos);
    return CURL_SEEKFUNC_OK;
}

std::size_t HttpOpRequest::headerCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata)
{
    static const char status_line[] = "HTTP/";
    static const std::size_t status_line_len = sizeof(status_line) - 1;

    const std::size_t hdr_size = size * nmemb;
    const ptr_t op = requestFromHandle(userdata);
    if (!op)
    {
        return hdr_size;
    }

    bool is_header = true;
    if (hdr_size > status_line_len && !std::strncmp(status_line, data, status_line_len))
    {
        // A new response begins (also after a redirect or an interim reply).
        op->mReplyOffset = 0;
        op->mReplyLength = 0;
        op->mReplyFullLength = 0;
        op->mReplyRetryAfter = 0;
        // A refused certificate is not undone by what the server says.
        if (!op->mCertCheckFailed)
        {
            op->mStatus = HttpStatus();
        }
        if (op->mReplyHeaders)
        {
            op->mReplyHeaders->clear();
        }
        is_header = false;
    }

    std::size_t wanted_hdr_size = hdr_size;
    if (wanted_hdr_size && data[wanted_hdr_size - 1] == '\n')
    {
        --wanted_hdr_size;
        if (wanted_hdr_size && data[wanted_hdr_size - 1] == '\r')
        {
            --wanted_hdr_size;
        }
    }

    if (wanted_hdr_size >= op->mCurlTemp.size())
    {
        op->mCurlTemp.assign(2 * wanted_hdr_size + 1, '\0');
    }
    std::memcpy(op->mCurlTemp.data(), data, wanted_hdr_size);
    op->mCurlTemp[wanted_hdr_size] = '\0';
    char* const line = op->mCurlTemp.data();

    std::string name;
    std::string value;
    bool has_value = false;
    if (char* colon = std::strchr(line, ':'))
    {
        std::string raw(line, colon);
        std::transform(raw.begin(), raw.end(), raw.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::size_t first = raw.find_first_not_of(" \t");
        const std::size_t last = raw.find_last_not_of(" \t");
        name = first == std::string::npos ? std::string() : raw.substr(first, last - first + 1);
        value = skipBlanks(colon + 1);
        has_value = true;
    }
    else
    {
        name = skipBlanks(line);
    }

    if (name.empty() || !is_header)
    {
        return hdr_size;
    }
    if (op->mProcFlags & FLAG_SAVE_HEADERS)
    {
        if (!op->mReplyHeaders)
        {
            op->mReplyHeaders = std::make_shared<HttpHeaders>();
        }
        op->mReplyHeaders->append(name, has_value ? value : std::string());
    }
    if ((op->mProcFlags & FLAG_SCAN_RANGE) && !value.empty() && name == "content-range")
    {
        op->parseContentRange(line, value);
    }
    if ((op->mProcFlags & FLAG_READ_RETRY_AFTER) && !value.empty() && name == "retry-after")
    {
        char* end = nullptr;
        errno = 0;
        const long seconds = std::strtol(value.c_str(), &end, 10);
        if (end != value.c_str() && *end == '\0' && errno == 0 && seconds > 0 &&
            seconds <= std::numeric_limits<std::int32_t>::max())
        {
            op->mReplyRetryAfter = static_cast<std::int32_t>(seconds);
        }
    }
    return hdr_size;
}

void HttpOpRequest::parseContentRange(const char* line, const std::string& value)
{
    // Tokens split on blanks: the unit, then the range.
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while ((pos = value.find_first_not_of(" \t", pos)) != std::string::npos)
    {
        const std::size_t end = value.find_first_of(" \t", pos);
        tokens.push_back(value.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end;
    }
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t full = 0;
    bool star = false;
    if (tokens.size() >= 2 && strcasecmp(tokens[0].c_str(), "bytes") == 0 &&
        readRange(tokens[1], first, last, full, star))
    {
        if (first <= last && (star || last < full))
        {
            mReplyOffset = first;
            mReplyLength = static_cast<std::uint64_t>(last) - first + 1;
            mReplyFullLength = full;
        }
        else
        {
            mStatus = coreStatus(CORE_BAD_CONTENT_RANGE);
        }
        return;
    }
    XE_INFOS_ONCE("CoreHttp") << "Problem parsing odd Content-Range header:  '" << line << "'.  Ignoring.";
}

std::string HttpOpRequest::escapeDebugData(const char* data, std::size_t len, bool scrub)
{
    static const char hex[] = "0123456789ABCDEF";
    const std::size_t count = std::min(std::min(len, kDebugScanLimit), kDebugShowLimit);
    std::string out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c <= 0x7E)
        {
            out += static_cast<char>(c);
        }
        else if (scrub)
        {
            out += ' ';
        }
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

int HttpOpRequest::debugCallback(CURL*, int type, char* data, std::size_t len, void* userdata)
{
    const ptr_t op = requestFromHandle(userdata);
    if (!op || op->mTracing < 2)
    {
        return 0;
    }
    const char* label = nullptr;
    std::string text;
    switch (type)
    {
    case CURLINFO_TEXT:
        label = "TEXT";
        text = escapeDebugData(data, len, true);
        break;
    case CURLINFO_HEADER_IN:
    case CURLINFO_HEADER_OUT:
    {
        label = type == CURLINFO_HEADER_IN ? "HEADERIN" : "HEADEROUT";
        const std::string shown = redactCredentials(data, std::min(len, kDebugScanLimit));
        text = escapeDebugData(shown.data(), shown.size(), true);
        break;
    }
    case CURLINFO_DATA_IN:
    case CURLINFO_DATA_OUT:
        label = type == CURLINFO_DATA_IN ? "DATAIN" : "DATAOUT";
        text = op->mTracing >= 3 ? escapeDebugData(data, len, false) : std::to_string(len) + " Bytes";
        break;
    default:
        return 0;
    }
    XE_INFOS("CoreHttp") << "TRACE, LibcurlDebug, Handle:  " << userdata << ", Type:  " << label
                         << ", Data:  " << text;
    return 0;
}

int HttpOpRequest::sslCtxCallback(CURL*, void* sslctx, void* userdata)
{
    const ptr_t op = requestFromHandle(userdata);
    if (op && op->mCallbackSSLVerify)
    {
        SSL_CTX* ctx = static_cast<SSL_CTX*>(sslctx);
        SSL_CTX_set_verify(ctx, op->verifiesPeer() ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_cert_verify_callback(ctx, &certVerifyCallback, userdata);
    }
    return CURLE_OK;
}

int HttpOpRequest::certVerifyCallback(x509_store_ctx_st* ctx, void* userdata)
{
    const ptr_t op = requestFromHandle(userdata);
    if (!op)
    {
        return 0;
    }
    if (op->mCallbackSSLVerify)
    {
        op->mStatus = op->mCallbackSSLVerify(op->mReqURL, op->mUserHandler, ctx);
        op->mCertCheckFailed = !op->mStatus;
    }
    return op->mStatus ? 1 : 0;
}
} // namespace XeCore
