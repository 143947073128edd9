#include "httplibcurl.h"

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
} // namespace XeCore
