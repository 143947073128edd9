#pragma once

// A place in the world as a landmark asset gives it: either a global
// position, or a region id with a position inside that region which becomes
// global once the region's handle (its origin: global x in metres in the
// high 32 bits, global y in the low 32 bits) is known. Handles come from the
// simulator and stay in a process-wide cache for 600 seconds; callers
// waiting for one are called back when it arrives. Main thread only.

#include "xeuuid.h"
#include "xevector3.h"
#include "xevector3d.h"

#include <cstdint>
#include <functional>
#include <memory>

class XeHost;
class XeMessageReader;
class XeMessageSystem;

class XeLandmark
{
public:
    // An empty function is never called.
    using region_handle_callback_t =
        std::function<void(const XeUUID& region_id, const std::uint64_t& region_handle)>;
    // Sends one handle request for the region to the host.
    using region_handle_sender_t = std::function<void(const XeHost& upstream, const XeUUID& region_id)>;

    static constexpr float CACHE_EXPIRY_SECONDS = 600.f;

    // Parses landmark asset text of `length` bytes (counting its
    // terminating zero); nothing past `length` is read, even when the
    // buffer lacks its zero. Null on bad or unknown text, with a note in
    // the log.
    static std::unique_ptr<XeLandmark> constructFromString(const char* buffer, std::int32_t length);

    // The global position when it is known or the cached handle of the
    // region gives it; false leaves `pos` untouched.
    bool resolveGlobalPosition(XeVector3d& pos);
    // False, leaving `region_id` untouched, for a landmark without region.
    bool regionId(XeUUID& region_id) const;

    // Calls back at once with a null region (handle 0) or a cached handle;
    // otherwise queues the callback and asks the upstream host. Expired
    // cache entries are swept afterwards.
    static void requestRegionHandle(XeMessageSystem* msg, const XeHost& upstream, const XeUUID& region_id,
                                    region_handle_callback_t callback);
    // The same with the request sent through `send`.
    static void requestRegionHandle(const XeHost& upstream, const XeUUID& region_id,
                                    region_handle_callback_t callback, const region_handle_sender_t& send);

    // Handler of "RegionIDAndHandleReply".
    static void onRegionIDAndHandleReply(XeMessageSystem* msg, void** user_data);
    // Caches the reply being read and calls the region's waiting callbacks
    // in the order they were queued.
    static void processRegionIDAndHandleReply(XeMessageReader& reader);
    static void registerReplyHandler(XeMessageSystem* msg);

    // For tests: whether the cache holds the region, and emptying the cache
    // and the waiting callbacks.
    static bool isRegionHandleCached(const XeUUID& region_id);
    static void clearForTest();

private:
    XeLandmark() = default;
    static void storeRegionHandle(const XeUUID& region_id, std::uint64_t region_handle);

    XeUUID mRegionID;
    XeVector3 mRegionPos{0.f, 0.f, 0.f};
    bool mGlobalPositionValid = false;
    XeVector3d mGlobalPos{0.0, 0.0, 0.0};
};
