#include "httplibcurl.h"

#include "httpoprequest.h"
#include "httppolicy.h"
#include "xehttp.h"

#include "xeerror.h"

#include <curl/curl.h>

namespace XeCore
{
namespace
{
// Room the free-handle stack grows by.
constexpr std::size_t kHandleCacheGrowth = 50;
} // namespace

HttpLibcurl::EasyHandleCache::EasyHandleCache()
{
    mHandleCache.reserve(kHandleCacheGrowth);
}

HttpLibcurl::EasyHandleCache::~EasyHandleCache()
{
    for (CURL* handle : mHandleCache)
    {
        curl_easy_cleanup(handle);
    }
    mHandleCache.clear();
    if (mHandleTemplate)
    {
        curl_easy_cleanup(mHandleTemplate);
        mHandleTemplate = nullptr;
    }
}

CURL* HttpLibcurl::EasyHandleCache::takeHandle()
{
    if (mHandleCache.empty())
    {
        return mHandleTemplate ? curl_easy_duphandle(mHandleTemplate) : curl_easy_init();
    }
    CURL* handle = mHandleCache.back();
    mHandleCache.pop_back();
    return handle;
}

void HttpLibcurl::EasyHandleCache::returnHandle(CURL* handle)
{
    if (!handle)
    {
        return;
    }
    // A reset leaves the handle's list of cookie files behind unfreed;
    // clearing the list first gives it back.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    curl_easy_reset(handle);
    if (!mHandleTemplate)
    {
        mHandleTemplate = handle;
        return;
    }
    if (mHandleCache.size() == mHandleCache.capacity())
    {
        mHandleCache.reserve(mHandleCache.size() + kHandleCacheGrowth);
    }
    mHandleCache.push_back(handle);
}

HttpLibcurl::HttpLibcurl(HttpService* service) : mService(service) {}

HttpLibcurl::~HttpLibcurl()
{
    cancelAllActive();
}

void HttpLibcurl::start(int policyCount)
{
    if (policyCount < 0 || static_cast<std::uint32_t>(policyCount) > HTTP_POLICY_CLASS_LIMIT)
    {
        XE_ERRS() << "ASSERT (" << "policy_count <= HTTP_POLICY_CLASS_LIMIT" << ")";
    }
    if (!mMultiHandles.empty())
    {
        XE_ERRS() << "ASSERT (" << "! mMultiHandles" << ")";
    }
    mPolicyCount = static_cast<std::uint32_t>(policyCount);
    mMultiHandles.assign(mPolicyCount, nullptr);
    mActiveHandles.assign(mPolicyCount, 0);
    mDirtyPolicy.assign(mPolicyCount, false);
    for (std::uint32_t pclass = 0; pclass < mPolicyCount; ++pclass)
    {
        mMultiHandles[pclass] = curl_multi_init();
        if (!mMultiHandles[pclass])
        {
            XE_ERRS("CoreHttp") << "Failed to allocate multi handle in libcurl.";
        }
        applyClassOptions(pclass);
    }
}

void HttpLibcurl::failToStart(const opReqPtr_t& op, const HttpStatus& status)
{
    if (op->mCurlHandle)
    {
        mHandleCache.returnHandle(op->mCurlHandle);
        op->mCurlHandle = nullptr;
    }
    // Answered like any finished transfer, so the caller is never left
    // waiting for a reply.
    op->setStatus(status);
    mService->getPolicy().stageAfterCompletion(op);
}

void HttpLibcurl::addOp(const opReqPtr_t& op)
{
    const policy_t pclass = op->getPolicyClass();
    if (pclass >= mPolicyCount)
    {
        XE_ERRS() << "ASSERT (" << "op->mReqPolicy < mPolicyCount" << ")";
    }
    if (!mMultiHandles[pclass])
    {
        XE_ERRS() << "ASSERT (" << "mMultiHandles[op->mReqPolicy] != NULL" << ")";
    }
    const HttpStatus status = op->prepareRequest(mService);
    if (!status)
    {
        failToStart(op, status);
        return;
    }
    const CURLMcode code = curl_multi_add_handle(mMultiHandles[pclass], op->mCurlHandle);
    if (code != CURLM_OK)
    {
        check_curl_multi_code(code);
        failToStart(op, HttpStatus(HttpStatus::TYPE_CURL_MULTI, static_cast<std::int16_t>(code)));
        return;
    }
    op->mCurlActive = true;
    mActiveOps.insert(op);
    ++mActiveHandles[pclass];
    if (op->getTracing() > 0)
    {
        XE_INFOS("CoreHttp") << "TRACE, ToActiveQueue, Handle:  " << op->getOrCreateHandle()
                             << ", Actives:  " << mActiveOps.size()
                             << ", Readies:  " << mService->getPolicy().readyCount(pclass);
    }
}

HttpService::ELoopSpeed HttpLibcurl::processTransport()
{
    bool completed = false;
    for (std::uint32_t pclass = 0; pclass < mPolicyCount; ++pclass)
    {
        CURLM* multi = mMultiHandles[pclass];
        if (!multi)
        {
            continue;
        }
        if (mActiveHandles[pclass] > 0)
        {
            int running = 0;
            CURLMcode status = CURLM_CALL_MULTI_PERFORM;
            do
            {
                running = 0;
                status = curl_multi_perform(multi, &running);
            } while (running != 0 && status == CURLM_CALL_MULTI_PERFORM);

            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            {
                if (msg->msg == CURLMSG_DONE)
                {
                    completeRequest(multi, msg->easy_handle, msg->data.result);
                    completed = true;
                }
                else if (msg->msg != CURLMSG_NONE)
                {
                    XE_WARNS_ONCE("CoreHttp") << "Unexpected message from libcurl.  Msg code:  " << msg->msg;
                }
            }
        }
        else if (mDirtyPolicy[pclass])
        {
            applyClassOptions(pclass);
        }
    }
    return (completed || !mActiveOps.empty()) ? HttpService::LOOP_BUSY : HttpService::LOOP_IDLE;
}

bool HttpLibcurl::completeRequest(CURLM* multi, CURL* handle, int result)
{
    char* private_data = nullptr;
    const CURLcode ccode = curl_easy_getinfo(handle, CURLINFO_PRIVATE, &private_data);
    if (ccode != CURLE_OK)
    {
        XE_WARNS("CoreHttp") << "libcurl error: " << ccode << " Unable to retrieve operation handle from CURL handle";
        // Nothing leads back to a request: take the transfer out so that it
        // does not hold a connection for ever.
        if (multi && handle)
        {
            curl_multi_remove_handle(multi, handle);
            curl_easy_cleanup(handle);
        }
        return false;
    }
    const opReqPtr_t op = HttpOpRequest::requestFromHandle(private_data);
    if (!op)
    {
        XE_WARNS() << "Unable to locate operation by handle. May have expired!";
        return false;
    }
    if (handle != op->mCurlHandle || !op->mCurlActive)
    {
        XE_WARNS("CoreHttp") << "libcurl handle and HttpOpRequest handle in disagreement or inactive request."
                             << "  Handle:  " << handle;
        return false;
    }
    const auto active = mActiveOps.find(op);
    if (active == mActiveOps.end())
    {
        XE_WARNS("CoreHttp") << "libcurl completion for request not on active list.  Continuing."
                             << "  Handle:  " << handle;
        return false;
    }
    mActiveOps.erase(active);
    --mActiveHandles[op->getPolicyClass()];
    op->mCurlActive = false;

    if (op->getStatus() && result != CURLE_OK)
    {
        op->setStatus(HttpStatus(HttpStatus::TYPE_CURL_EASY, static_cast<std::int16_t>(result)));
    }
    if (op->getStatus())
    {
        long http_status = 0;
        if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &http_status) != CURLE_OK)
        {
            op->setStatus(HttpStatus(HttpStatus::TYPE_CORE, CORE_BAD_HTTP_STATUS));
        }
        else if (http_status < 100 || http_status > 999)
        {
            XE_WARNS("CoreHttp") << "Invalid HTTP response code (" << http_status << ") received from server.";
            op->setStatus(HttpStatus(HttpStatus::TYPE_CORE, CORE_BAD_HTTP_STATUS));
        }
        else
        {
            char* content_type = nullptr;
            const CURLcode code = curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type);
            if (code != CURLE_OK)
            {
                XE_WARNS("CoreHttp") << "CURL error:" << code << " Attempting to get content type.";
            }
            else if (content_type)
            {
                op->mReplyContentType = content_type;
            }
            op->setStatus(HttpStatus(static_cast<int>(http_status)));
        }
    }

    curl_off_t downloaded = 0;
    curl_off_t speed = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME, &op->mStats.mTotalTime);
    curl_easy_getinfo(handle, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    op->mStats.mSizeDownload = static_cast<double>(downloaded);
    op->mStats.mSpeedDownload = static_cast<double>(speed);

    if (multi && handle)
    {
        curl_multi_remove_handle(multi, handle);
        mHandleCache.returnHandle(handle);
    }
    else
    {
        XE_WARNS("CoreHttp") << "Curl multi_handle or handle is NULL on remove! multi:" << std::hex << multi
                             << " h:" << std::hex << handle;
    }
    op->mCurlHandle = nullptr;
    if (op->getTracing() > 0)
    {
        XE_INFOS("CoreHttp") << "TRACE, RequestComplete, Handle:  " << op->getOrCreateHandle()
                             << ", Status:  " << op->getStatus().toTerseString();
    }
    return mService->getPolicy().stageAfterCompletion(op);
}

bool HttpLibcurl::cancelActive(HttpHandle handle)
{
    const opReqPtr_t op = HttpOpRequest::requestFromHandle(handle);
    const auto it = op ? mActiveOps.find(op) : mActiveOps.end();
    if (it == mActiveOps.end())
    {
        return false;
    }
    mActiveOps.erase(it);
    cancelRequest(op);
    --mActiveHandles[op->getPolicyClass()];
    return true;
}

void HttpLibcurl::cancelRequest(const opReqPtr_t& op)
{
    op->mCurlActive = false;
    const policy_t pclass = op->getPolicyClass();
    if (op->mCurlHandle)
    {
        if (pclass < mMultiHandles.size() && mMultiHandles[pclass])
        {
            curl_multi_remove_handle(mMultiHandles[pclass], op->mCurlHandle);
        }
        mHandleCache.returnHandle(op->mCurlHandle);
        op->mCurlHandle = nullptr;
    }
    if (op->getTracing() > 0)
    {
        XE_INFOS("CoreHttp") << "TRACE, RequestCanceled, Handle:  " << op->getOrCreateHandle()
                             << ", Status:  " << op->getStatus().toTerseString();
    }
    op->cancelOp();
}

void HttpLibcurl::cancelAllActive()
{
    while (!mActiveOps.empty())
    {
        const opReqPtr_t op = *mActiveOps.begin();
        mActiveOps.erase(mActiveOps.begin());
        cancelRequest(op);
    }
    for (CURLM* multi : mMultiHandles)
    {
        if (multi)
        {
            curl_multi_cleanup(multi);
        }
    }
    mMultiHandles.clear();
    mActiveHandles.clear();
    mDirtyPolicy.clear();
    mPolicyCount = 0;
}

int HttpLibcurl::getActiveCountInClass(int policyClass) const
{
    if (policyClass < 0 || static_cast<std::uint32_t>(policyClass) >= mPolicyCount)
    {
        XE_ERRS() << "ASSERT (" << "policy_class < mPolicyCount" << ")";
    }
    return mActiveHandles[policyClass];
}

void HttpLibcurl::applyClassOptions(policy_t pclass)
{
    if (pclass >= mPolicyCount || mMultiHandles.empty())
    {
        return;
    }
    HttpPolicy& policy = mService->getPolicy();
    if (mActiveHandles[pclass] > 0)
    {
        if (!mDirtyPolicy[pclass])
        {
            mDirtyPolicy[pclass] = true;
            policy.setClassStalled(pclass, true);
        }
        return;
    }
    policy.setClassStalled(pclass, false);
    mDirtyPolicy[pclass] = false;
    const HttpPolicyClassOptions& options = policy.getClassOptions(pclass);
    CURLM* multi = mMultiHandles[pclass];
    const auto set = [multi](CURLMoption option, long value)
    { check_curl_multi_code(curl_multi_setopt(multi, option, value), option); };
    if (options.mPipelining > 1)
    {
        set(CURLMOPT_PIPELINING, 1L);
        set(CURLMOPT_MAX_PIPELINE_LENGTH, options.mPipelining);
        set(CURLMOPT_MAX_HOST_CONNECTIONS, options.mPerHostConnectionLimit);
        set(CURLMOPT_MAX_TOTAL_CONNECTIONS, options.mConnectionLimit);
    }
    else
    {
        set(CURLMOPT_PIPELINING, 0L);
        set(CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
        set(CURLMOPT_MAX_TOTAL_CONNECTIONS, options.mConnectionLimit);
    }
}
} // namespace XeCore
