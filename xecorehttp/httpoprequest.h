#pragma once

// The operation that carries one HTTP request: method, URL, body, headers and
// options as the caller gave them, the reply as it arrives, and the retry
// bookkeeping of the policy layer.
//
// Set-up runs on the caller's thread before the request is queued; the
// stages run on the service thread; notifyHandler runs on the requester's
// thread after delivery.

#include "httpheaders.h"
#include "httpoperation.h"
#include "httpoptions.h"
#include "httpresponse.h"
#include "httpservice.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

typedef void CURL;
struct curl_slist;
struct x509_store_ctx_st;

namespace XeCore
{
class BufferArray;

// Configures a libcurl easy handle for the application's proxy settings; the
// layer that owns those settings installs it (null: none).
typedef void (*proxy_settings_fn)(CURL* handle);
void setProxySettingsHook(proxy_settings_fn hook);

class HttpOpRequest : public HttpOperation
{
public:
    typedef std::shared_ptr<HttpOpRequest> ptr_t;

    enum EMethod : std::int32_t
    {
        METHOD_GET = 0,
        METHOD_POST = 1,
        METHOD_PUT = 2,
        METHOD_DELETE = 3,
        METHOD_PATCH = 4,
        METHOD_COPY = 5,
        METHOD_MOVE = 6
    };

    // Processing flags.
    static constexpr std::uint32_t FLAG_SCAN_RANGE = 0x00000001u;
    static constexpr std::uint32_t FLAG_SAVE_HEADERS = 0x00000002u;
    static constexpr std::uint32_t FLAG_READ_RETRY_AFTER = 0x00000004u;

    HttpOpRequest();
    ~HttpOpRequest() override;

    HttpStatus setupGet(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                        const HttpHeaders::ptr_t& headers);
    // Offset and length 0 ask for the whole entity; an offset that does not
    // fit the 32-bit range fields is refused with CORE_INVALID_ARG.
    HttpStatus setupGetRange(policy_t pclass, const std::string& url, std::size_t offset, std::size_t len,
                             const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
    HttpStatus setupPost(policy_t pclass, const std::string& url, BufferArray* body,
                         const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
    HttpStatus setupPut(policy_t pclass, const std::string& url, BufferArray* body,
                        const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
    HttpStatus setupDelete(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                           const HttpHeaders::ptr_t& headers);
    HttpStatus setupPatch(policy_t pclass, const std::string& url, BufferArray* body,
                          const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
    HttpStatus setupCopy(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                         const HttpHeaders::ptr_t& headers);

    void stageFromRequest(HttpService* service) override;
    void stageFromReady(HttpService* service) override;
    void stageFromActive(HttpService* service) override;
    void notifyHandler(HttpRequest* request) override;
    HttpStatus cancelOp() override;

    // Sets up the easy handle for one attempt; CORE_BAD_ALLOC when no handle
    // can be had.
    HttpStatus prepareRequest(HttpService* service);

    // The method's name, "UNKNOWN" for a number outside 0..6.
    static const char* methodName(std::int32_t method);
    // The living request of a handle, or empty.
    static ptr_t requestFromHandle(HttpHandle handle);

    // Printable form of libcurl trace data: at most 200 of the first 256
    // bytes; other bytes become blanks (scrub) or "%XX" in upper-case hex.
    static std::string escapeDebugData(const char* data, std::size_t len, bool scrub);

    // libcurl callbacks; userdata is the request's handle.
    static std::size_t writeCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata);
    static std::size_t readCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata);
    static int seekCallback(void* userdata, std::int64_t offset, int origin);
    static std::size_t headerCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata);
    static int debugCallback(CURL* handle, int type, char* data, std::size_t len, void* userdata);
    static int sslCtxCallback(CURL* handle, void* sslctx, void* userdata);
    static int certVerifyCallback(x509_store_ctx_st* ctx, void* userdata);

    // One easy option as set by the last preparation, in order.
    typedef std::variant<long, std::string, const void*> option_value_t;
    struct OptionSet
    {
        int mOption;
        option_value_t mValue;
    };
    const std::vector<OptionSet>& getOptionsSet() const { return mOptionsSet; }
    // The last value the last preparation gave an option, or null.
    const option_value_t* findOptionSet(int option) const;
    // The header list as last prepared.
    std::vector<std::string> getHeaderList() const;

    std::uint32_t mProcFlags = 0;
    std::int32_t mReqMethod = METHOD_GET;
    std::string mReqURL;
    BufferArray* mReqBody = nullptr;
    std::uint32_t mReqOffset = 0;
    std::uint64_t mReqLength = 0;
    HttpHeaders::ptr_t mReqHeaders;
    HttpOptions::ptr_t mOptions;

    BufferArray* mReplyBody = nullptr;
    std::uint32_t mReplyOffset = 0;
    std::uint64_t mReplyLength = 0;
    std::uint64_t mReplyFullLength = 0;
    HttpHeaders::ptr_t mReplyHeaders;
    std::string mReplyContentType;
    std::int32_t mReplyRetryAfter = 0;
    HttpResponse::TransferStats mStats;

    policy_callback_t mCallbackSSLVerify;
    bool mCurlActive = false;
    CURL* mCurlHandle = nullptr;
    curl_slist* mCurlHeaders = nullptr;
    std::uint64_t mCurlBodyPos = 0;
    std::vector<char> mCurlTemp;
    // A failed certificate check stands for the whole attempt, whatever
    // status lines follow.
    bool mCertCheckFailed = false;

    std::int32_t mRetries = 0;
    std::int32_t mRetries503 = 0;
    std::uint64_t mRetryTime = 0;
    std::int32_t mRetryLimit = 5;
    std::uint64_t mMinBackoff = 1000000;
    std::uint64_t mMaxBackoff = 50000006;

private:
    // Every easy option goes through these, so preparation can be read back.
    void setopt(int option, long value);
    void setopt(int option, const char* value);
    void setopt(int option, const void* pointer, bool isFunction);
    void appendHeader(const char* line);
    void releaseTransportState();
    bool verifiesPeer() const;
    void parseContentRange(const char* line, const std::string& value);

    std::vector<OptionSet> mOptionsSet;

    HttpStatus setupCommon(policy_t pclass, const std::string& url, BufferArray* body,
                           const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
    HttpStatus setupWith(EMethod method, policy_t pclass, const std::string& url, BufferArray* body,
                         const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
};
} // namespace XeCore
