#include "xelandmark.h"

#include "message_prehash.h"
#include "xeerror.h"
#include "xeframestopwatch.h"
#include "xehost.h"
#include "xemessagereader.h"
#include "xemessagesystem.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace
{
struct CacheEntry
{
    std::uint64_t mRegionHandle = 0;
    XeFrameStopwatch mTimer;
};

std::map<XeUUID, CacheEntry>& regionHandleCache()
{
    static std::map<XeUUID, CacheEntry> cache;
    return cache;
}

std::multimap<XeUUID, XeLandmark::region_handle_callback_t>& pendingCallbacks()
{
    static std::multimap<XeUUID, XeLandmark::region_handle_callback_t> pending;
    return pending;
}

void sweepExpired()
{
    std::erase_if(regionHandleCache(), [](const auto& entry) { return entry.second.mTimer.hasExpired(); });
}

std::unique_ptr<XeLandmark> badData()
{
    XE_INFOS("Landmark") << "Bad Landmark Asset: bad _DATA_ block.";
    return nullptr;
}

// The one place a handle request leaves; it goes out unreliably until the
// message system offers reliable sends.
void sendRegionHandleRequest(XeMessageSystem* msg, const XeHost& upstream, const XeUUID& region_id)
{
    if (!msg)
    {
        XE_WARNS("Landmark") << "No message system to ask for region " << region_id;
        return;
    }
    msg->newMessageFast(_PREHASH_RegionHandleRequest);
    msg->nextBlockFast(_PREHASH_RequestBlock);
    msg->addUUIDFast(_PREHASH_RegionID, region_id);
    msg->sendMessage(upstream);
}
} // namespace

std::unique_ptr<XeLandmark> XeLandmark::constructFromString(const char* buffer, std::int32_t length)
{
    if (!buffer || length <= 0)
    {
        return badData();
    }
    // Scans run over a zero-terminated copy of the given bytes only.
    const std::string text(buffer, ::strnlen(buffer, static_cast<std::size_t>(length)));
    const char* data = text.c_str();

    unsigned int version = 0;
    int offset = 0;
    if (std::sscanf(data, "Landmark version %u\n%n", &version, &offset) != 1 || offset <= 0 ||
        offset >= length)
    {
        return badData();
    }
    data += offset;

    if (version == 1)
    {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        if (std::sscanf(data, "position %lf %lf %lf\n", &x, &y, &z) != 3)
        {
            return badData();
        }
        std::unique_ptr<XeLandmark> landmark(new XeLandmark);
        landmark->mGlobalPos = XeVector3d(x, y, z);
        landmark->mGlobalPositionValid = true;
        XE_DEBUGS("Landmark") << "Landmark read: " << landmark->mGlobalPos;
        return landmark;
    }
    if (version == 2)
    {
        char word[255] = {};
        int line = 0;
        if (std::sscanf(data, "region_id %254s\n%n", word, &line) != 1 || line <= 0 ||
            offset + line >= length)
        {
            return badData();
        }
        XeUUID region_id;
        if (!XeUUID::validate(word) || !region_id.set(word, false) || region_id.isZero())
        {
            return badData();
        }
        data += line;
        float x = 0.f;
        float y = 0.f;
        float z = 0.f;
        if (std::sscanf(data, "local_pos %f %f %f\n", &x, &y, &z) != 3)
        {
            return badData();
        }
        std::unique_ptr<XeLandmark> landmark(new XeLandmark);
        landmark->mRegionID = region_id;
        landmark->mRegionPos = XeVector3(x, y, z);
        return landmark;
    }
    XE_INFOS("Landmark") << "Encountered Unknown landmark version " << version;
    return nullptr;
}

bool XeLandmark::resolveGlobalPosition(XeVector3d& pos)
{
    if (mGlobalPositionValid)
    {
        pos = mGlobalPos;
        return true;
    }
    if (mRegionID.isZero())
    {
        return false;
    }
    const auto it = regionHandleCache().find(mRegionID);
    if (it == regionHandleCache().end())
    {
        return false;
    }
    const float x = static_cast<float>(static_cast<std::uint32_t>(it->second.mRegionHandle >> 32));
    const float y = static_cast<float>(static_cast<std::uint32_t>(it->second.mRegionHandle & 0xFFFFFFFFu));
    if (!(x > 0.f && y > 0.f))
    {
        return false;
    }
    mGlobalPos = XeVector3d(x + mRegionPos.x, y + mRegionPos.y, mRegionPos.z);
    mGlobalPositionValid = true;
    pos = mGlobalPos;
    return true;
}

bool XeLandmark::regionId(XeUUID& region_id) const
{
    if (mRegionID.isZero())
    {
        return false;
    }
    region_id = mRegionID;
    return true;
}

void XeLandmark::requestRegionHandle(XeMessageSystem* msg, const XeHost& upstream, const XeUUID& region_id,
                                     region_handle_callback_t callback)
{
    requestRegionHandle(upstream, region_id, std::move(callback),
                        [msg](const XeHost& host, const XeUUID& id)
                        { sendRegionHandleRequest(msg, host, id); });
}

void XeLandmark::requestRegionHandle(const XeHost& upstream, const XeUUID& region_id,
                                     region_handle_callback_t callback, const region_handle_sender_t& send)
{
    if (region_id.isZero())
    {
        XE_DEBUGS("Landmark") << "requestRegionHandle: null";
        if (callback)
        {
            const std::uint64_t none = 0;
            callback(region_id, none);
        }
    }
    else if (const auto it = regionHandleCache().find(region_id); it != regionHandleCache().end())
    {
        XE_DEBUGS("Landmark") << "requestRegionHandle: ready";
        if (callback)
        {
            // A copy: the callback may ask again and change the cache.
            const std::uint64_t handle = it->second.mRegionHandle;
            callback(region_id, handle);
        }
    }
    else
    {
        XE_DEBUGS("Landmark") << "requestRegionHandle: upstream";
        if (callback)
        {
            pendingCallbacks().emplace(region_id, std::move(callback));
        }
        XE_DEBUGS("Landmark") << "Landmark requesting information about: " << region_id;
        if (send)
        {
            send(upstream, region_id);
        }
    }
    sweepExpired();
}

void XeLandmark::onRegionIDAndHandleReply(XeMessageSystem* msg, void** /*user_data*/)
{
    XeUUID region_id;
    std::uint64_t region_handle = 0;
    msg->getUUIDFast(_PREHASH_ReplyBlock, _PREHASH_RegionID, region_id);
    msg->getU64Fast(_PREHASH_ReplyBlock, _PREHASH_RegionHandle, region_handle);
    storeRegionHandle(region_id, region_handle);
}

void XeLandmark::processRegionIDAndHandleReply(XeMessageReader& reader)
{
    XeUUID region_id;
    std::uint64_t region_handle = 0;
    reader.getUUID(_PREHASH_ReplyBlock, _PREHASH_RegionID, region_id);
    reader.getU64(_PREHASH_ReplyBlock, _PREHASH_RegionHandle, region_handle);
    storeRegionHandle(region_id, region_handle);
}

void XeLandmark::storeRegionHandle(const XeUUID& region_id, std::uint64_t region_handle)
{
    regionHandleCache().erase(region_id);
    CacheEntry entry;
    entry.mRegionHandle = region_handle;
    entry.mTimer.resetWithExpiry(CACHE_EXPIRY_SECONDS);
    regionHandleCache().insert_or_assign(region_id, entry);

    // One at a time from the front: a callback may queue new ones.
    auto& pending = pendingCallbacks();
    for (auto it = pending.find(region_id); it != pending.end(); it = pending.find(region_id))
    {
        region_handle_callback_t callback = std::move(it->second);
        pending.erase(it);
        callback(region_id, region_handle);
    }
}

void XeLandmark::registerReplyHandler(XeMessageSystem* msg)
{
    msg->setHandlerFuncFast(_PREHASH_RegionIDAndHandleReply, &XeLandmark::onRegionIDAndHandleReply);
}

bool XeLandmark::isRegionHandleCached(const XeUUID& region_id)
{
    return regionHandleCache().contains(region_id);
}

void XeLandmark::clearForTest()
{
    regionHandleCache().clear();
    pendingCallbacks().clear();
}
