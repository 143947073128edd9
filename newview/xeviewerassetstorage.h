#pragma once

// The viewer's asset storage: assets missing from the cache are fetched
// with an HTTP GET from the current region's "ViewerAsset" capability, in
// coroutines of the "AssetStorage" pool, one fetch per asset however many
// callers wait; stores go to the upstream simulator as "AssetUploadRequest".
// Each fetch feeds the asset statistics.
//
// The agent's region and the world's regions are reached through the links
// start-up installs (setLinks), so that this file needs nothing of the
// region classes themselves.

#include "xeassetstorage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class XeViewerAssetStorage : public XeAssetStorage
{
public:
    // What a fetch needs of a region.
    class Region
    {
    public:
        virtual ~Region() = default;
        virtual XeUUID getRegionID() const = 0;
        virtual bool capabilitiesReceived() const = 0;
        // The capability's URL; empty when the region has none by that name.
        virtual std::string getCapability(const std::string& name) const = 0;
        // Calls back with the region id when the capabilities arrive.
        virtual void setCapabilitiesReceivedCallback(std::function<void(const XeUUID& region_id)> callback) = 0;
    };

    struct Links
    {
        // The agent's current region, or null.
        std::function<Region*()> agentRegion;
        // The world's region of that id, or null.
        std::function<Region*(const XeUUID& region_id)> findRegion;
        // The agent's secure session id.
        std::function<XeUUID()> secureSessionId;
    };
    static void setLinks(Links links);

    // The HTTP policy class of asset fetches (the texture-fetch class).
    static constexpr int ASSET_POLICY_CLASS = 1;
    // Assets of fewer bytes than this travel inside the upload request.
    static constexpr std::int32_t MAX_INLINE_UPLOAD = 1100;

    XeViewerAssetStorage(XeMessageSystem* msg, XeXferManager* xfer);
    ~XeViewerAssetStorage() override;

    void storeAssetData(const std::string& filename, const XeUUID& transaction_id, XeAssetType::EType type,
                        const UploadCallback& callback, void* user_data, bool temp_file = false,
                        bool is_priority = false) override;
    void storeAssetData(const XeUUID& transaction_id, XeAssetType::EType type, const UploadCallback& callback,
                        void* user_data, bool temp_file = false, bool is_priority = false,
                        bool store_local = false) override;
    void logAssetStorageInfo() override;

    void queueRequestHttp(const XeUUID& asset_id, XeAssetType::EType type, const DownloadCallback& callback,
                          void* user_data, bool duplicate, bool is_priority);
    void assetRequestCoro(const XeUUID& asset_id, XeAssetType::EType type);
    void capsRecvForRegion(const XeUUID& region_id, const std::string& pump_name);
    static std::string makeAssetUrl(const std::string& cap_url, const XeUUID& asset_id, XeAssetType::EType type);

    const std::string& getViewerAssetUrl() const { return mViewerAssetUrl; }
    std::int32_t getCountStarted() const { return mCountStarted; }
    std::int32_t getCountCompleted() const { return mCountCompleted; }
    std::int32_t getCountSucceeded() const { return mCountSucceeded; }
    std::int64_t getTotalBytesFetched() const { return mTotalBytesFetched; }
    static std::int32_t getAssetCoroCount();

protected:
    void queueDataRequest(const XeUUID& asset_id, XeAssetType::EType type, const DownloadCallback& callback,
                          void* user_data, bool duplicate, bool is_priority) override;

private:
    // Steps of a fetch: waiting for the region's capabilities (false when
    // the fetch must end without a callback), and mapping the reply to a
    // completion.
    bool waitForCapabilities(Region* region, const std::weak_ptr<int>& alive);
    void storeReply(const XeUUID& asset_id, XeAssetType::EType type, const XeSD& result, const std::string& url,
                    std::int32_t& status, XeExtStat& ext_status, double& bytes);
    // Reads back and sends a store whose data is in the cache.
    void sendUploadRequest(const XeUUID& transaction_id, XeAssetType::EType type, bool temp_file, bool store_local,
                           const std::vector<std::uint8_t>& data);

    std::string mViewerAssetUrl;
    std::int32_t mCountStarted = 0;
    std::int32_t mCountCompleted = 0;
    std::int32_t mCountSucceeded = 0;
    std::int64_t mTotalBytesFetched = 0;
    // Expires with the storage; fetch coroutines hold it weakly.
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};

// A download of the viewer's storage: it records its statistics when it
// ends after having started.
class XeViewerAssetRequest : public XeAssetStorage::XeAssetRequest
{
public:
    XeViewerAssetRequest(const XeUUID& uuid, XeAssetType::EType type, bool with_http);
    ~XeViewerAssetRequest() override;

    std::uint64_t mStatsStartTime = 0;
    bool mViaHttp = true;
};
