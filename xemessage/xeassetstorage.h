#pragma once

// Asset storage: the front end through which the viewer asks for assets and
// stores them upstream. A request is answered at once from the disk cache
// when the asset is there; otherwise it waits in a pending list until a
// fetch completes, and every caller waiting for the same asset shares that
// one fetch. How a missing asset is fetched and how data is stored upstream
// belong to a subclass. Estate and inventory-item assets travel over the
// transfer manager, reached through the message system's transfer hooks.
//
// Everything here runs on the main thread. Completions detach the requests
// they end before calling back, so a callback may ask for the same asset
// again and get a fresh request.

#include "xeassettype.h"
#include "xeextstat.h"
#include "xehost.h"
#include "xesd.h"
#include "xeuuid.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

class XeMessageSystem;
class XeXferManager;

class XeBaseDownloadRequest;
struct XeAssetTransferRequest;

class XeAssetStorage
{
public:
    using DownloadCallback =
        std::function<void(const XeUUID& asset_id, XeAssetType::EType type, void* user_data, std::int32_t status,
                           XeExtStat ext_status)>;
    using UploadCallback =
        std::function<void(const XeUUID& asset_id, void* user_data, std::int32_t status, XeExtStat ext_status)>;
    using FileCallback = void (*)(const char* filename, const XeUUID& asset_id, void* user_data,
                                  std::int32_t status, XeExtStat ext_status);
    // The plain-function form of a download callback; callbacks of this form
    // are recognised as the same caller by address.
    using DownloadFunction = void (*)(const XeUUID& asset_id, XeAssetType::EType type, void* user_data,
                                      std::int32_t status, XeExtStat ext_status);

    enum RequestKind
    {
        DOWNLOAD = 0,
        UPLOAD = 1,
        LOCAL_UPLOAD = 2
    };

    class XeAssetRequest;
    using RequestList = std::list<XeAssetRequest*>;

    // Downloads older than this many minutes are timed out.
    static constexpr float DOWNLOAD_TIMEOUT_MINUTES = 5.f;

    XeAssetStorage(XeMessageSystem* msg, XeXferManager* xfer);
    virtual ~XeAssetStorage();
    XeAssetStorage(const XeAssetStorage&) = delete;
    XeAssetStorage& operator=(const XeAssetStorage&) = delete;

    void setUpstream(const XeHost& host);
    const XeHost& getUpstream() const { return mUpstreamHost; }

    virtual void storeAssetData(const std::string& filename, const XeUUID& transaction_id, XeAssetType::EType type,
                                const UploadCallback& callback, void* user_data, bool temp_file = false,
                                bool is_priority = false) = 0;
    virtual void storeAssetData(const XeUUID& transaction_id, XeAssetType::EType type,
                                const UploadCallback& callback, void* user_data, bool temp_file = false,
                                bool is_priority = false, bool store_local = false) = 0;
    virtual void logAssetStorageInfo() = 0;
    // Times out downloads pending for more than five minutes.
    virtual void checkForTimeouts();

    void getAssetData(const XeUUID& asset_id, XeAssetType::EType type, const DownloadCallback& callback,
                      void* user_data, bool is_priority = false);
    // The callback gets the path of a file holding a copy of the asset.
    void getAssetData(const XeUUID& asset_id, XeAssetType::EType type, FileCallback callback, void* user_data,
                      bool is_priority = false);
    void getEstateAsset(const XeHost& object_sim, const XeUUID& agent_id, const XeUUID& session_id,
                        const XeUUID& asset_id, XeAssetType::EType atype, std::int32_t etype,
                        const DownloadCallback& callback, void* user_data, bool is_priority);
    void getInvItemAsset(const XeHost& object_sim, const XeUUID& agent_id, const XeUUID& session_id,
                         const XeUUID& owner_id, const XeUUID& task_id, const XeUUID& item_id,
                         const XeUUID& asset_id, XeAssetType::EType atype, const DownloadCallback& callback,
                         void* user_data, bool is_priority);

    bool findInCacheAndInvokeCallback(const XeUUID& asset_id, XeAssetType::EType type,
                                      const DownloadCallback& callback, void* user_data);
    bool hasCachedAsset(const XeUUID& asset_id, XeAssetType::EType type);

    // Completes every pending download of (file id, file type) on
    // gAssetStorage, newest request first.
    static void completePendingDownloads(const XeUUID& file_id, XeAssetType::EType file_type,
                                         const XeUUID& callback_id, XeAssetType::EType callback_type,
                                         std::int32_t result_code, XeExtStat ext_status,
                                         double bytes_received = 0.0);

    static void downloadEstateAssetCompleteCallback(std::int32_t result, const XeUUID& file_id,
                                                    XeAssetType::EType file_type, XeBaseDownloadRequest* request,
                                                    XeExtStat ext_status);
    static void downloadInvItemCompleteCallback(std::int32_t result, const XeUUID& file_id,
                                                XeAssetType::EType file_type, XeBaseDownloadRequest* request,
                                                XeExtStat ext_status);
    static void legacyDownloadCompleteCallback(const XeUUID& asset_id, XeAssetType::EType type, void* user_data,
                                               std::int32_t status, XeExtStat ext_status);
    static void legacyUploadCompleteCallback(const XeUUID& asset_id, void* user_data, std::int32_t status,
                                             XeExtStat ext_status);
    static void onAssetUploadComplete(XeMessageSystem* msg, void** user_data);

    RequestList* getRequestList(RequestKind rt);
    const RequestList* getRequestList(RequestKind rt) const;
    static std::string getRequestName(RequestKind rt);
    std::int32_t getNumPendingUploads() const { return static_cast<std::int32_t>(mPendingUploads.size()); }
    std::int32_t getNumPendingDownloads() const { return static_cast<std::int32_t>(mPendingDownloads.size()); }

    void notifyUploadComplete(const XeUUID& asset_id, XeAssetType::EType type, bool success,
                              XeExtStat ext_status);

    // The text of a status code; "Unknown status" for a code without one.
    static const char* getErrorString(std::int32_t status);

    void reportMetric(const XeUUID& asset_id, XeAssetType::EType asset_type, const std::string& filename,
                      const XeUUID& agent_id, std::int32_t asset_size, std::int32_t result, const char* file,
                      std::int32_t line, const std::string& message);

    // The clock of request times and time-outs: the message system's,
    // in seconds, refreshed on request. Tests put a clock of their own
    // (an empty one restores the message system's).
    using Clock = std::function<double(bool refresh)>;
    static void setClock(Clock clock);
    static double messageTime(bool refresh);

    // Whether two download callbacks are the same caller's: both empty, or
    // both the same plain function. Other function objects never are.
    static bool isSameCallback(const DownloadCallback& a, const DownloadCallback& b);

protected:
    virtual void queueDataRequest(const XeUUID& asset_id, XeAssetType::EType type,
                                  const DownloadCallback& callback, void* user_data, bool duplicate,
                                  bool is_priority) = 0;
    // Aborts every request (all) or times out old downloads.
    void _cleanupRequests(bool all, std::int32_t error);
    void countFailedDownload();

    bool mShuttingDown = false;
    XeHost mUpstreamHost;
    XeMessageSystem* mMessageSystem = nullptr;
    XeXferManager* mXferManager = nullptr;
    RequestList mPendingDownloads;
    RequestList mPendingUploads;
    RequestList mPendingLocalUploads;

private:
    // Both looks at the cache before a fetch; true when they answered the
    // caller. The second removes an empty file.
    bool answerFromCacheFile(const XeUUID& asset_id, XeAssetType::EType type, const DownloadCallback& callback,
                             void* user_data);
    bool answerFromCache(const XeUUID& asset_id, XeAssetType::EType type, const DownloadCallback& callback,
                         void* user_data, bool remove_empty);
    void failWithoutUpstream(const XeUUID& asset_id, XeAssetType::EType atype, const DownloadCallback& callback,
                             void* user_data);
    // The transfer of an estate or inventory-item asset through the hooks.
    void startTransfer(const XeHost& source, std::unique_ptr<XeAssetTransferRequest> transfer);
    static std::unique_ptr<XeAssetTransferRequest> makeTransfer(XeBaseDownloadRequest& request,
                                                                const DownloadCallback& callback, void* user_data,
                                                                bool is_priority, const XeUUID& agent_id,
                                                                const XeUUID& session_id,
                                                                void (*completion)(std::int32_t, const XeUUID&,
                                                                                   XeAssetType::EType,
                                                                                   XeBaseDownloadRequest*, XeExtStat));

};

// One download as the storage and the transfer system know it.
class XeBaseDownloadRequest
{
public:
    XeBaseDownloadRequest(const XeUUID& uuid, XeAssetType::EType type);
    virtual ~XeBaseDownloadRequest() = default;
    virtual XeBaseDownloadRequest* clone() const;

    XeUUID getUUID() const { return mAssetId; }
    XeAssetType::EType getType() const { return mAssetType; }
    void setUUID(const XeUUID& id) { mAssetId = id; }
    void setType(XeAssetType::EType type) { mAssetType = type; }

    XeUUID mAssetId;
    XeAssetType::EType mAssetType;
    XeAssetStorage::DownloadCallback mDownloadCallback;
    void* mUserData = nullptr;
    XeHost mSourceHost;
    bool mIsTemporary = false;
    double mRequestTime = 0.0;
    bool mHighPriority = false;
    bool mDataSentInFirstPacket = false;
    bool mDataInCache = false;
};

class XeAssetStorage::XeAssetRequest : public XeBaseDownloadRequest
{
public:
    XeAssetRequest(const XeUUID& uuid, XeAssetType::EType type);
    XeBaseDownloadRequest* clone() const override;
    virtual XeSD getBriefDetails() const;
    virtual XeSD getAllDetails() const;

    XeAssetStorage::UploadCallback mUploadCallback;
    bool mIsLocal = false;
    XeUUID mRequestingAgent;
    double mBytesReceived = 0.0;
};
using XeAssetRequest = XeAssetStorage::XeAssetRequest;

class XeEstateAssetRequest : public XeBaseDownloadRequest
{
public:
    XeEstateAssetRequest(const XeUUID& asset_id, XeAssetType::EType atype, std::int32_t etype);
    XeBaseDownloadRequest* clone() const override;

    std::int32_t mEstateAssetType;
};

class XeInvItemRequest : public XeBaseDownloadRequest
{
public:
    XeInvItemRequest(const XeUUID& asset_id, XeAssetType::EType atype);
    XeBaseDownloadRequest* clone() const override;
};

struct XeLegacyCallbackRecord
{
    XeAssetStorage::FileCallback mFileCallback = nullptr;
    XeAssetStorage::UploadCallback mUploadCallback;
    void* mUserData = nullptr;
};

// What a caller fills to describe an asset it uploads.
struct XeAssetMetadata
{
    static constexpr std::size_t MAX_DESCRIPTION = 127;
    static constexpr std::size_t MAX_NAME = 63;

    // Empty text changes nothing; otherwise the first 127 (63) characters
    // are kept, then every "|" is removed from them.
    void setDescription(const std::string& desc);
    void setName(const std::string& name);

    std::string mDescription;
    std::string mName;
    XeUUID mUUID;
    XeUUID mTransactionID;
    XeUUID mCreatorID;
    XeAssetType::EType mType = XeAssetType::AT_NONE;
};

// The fetch of an estate or inventory-item asset handed to the transfer
// manager: where from, what the source packs into its request, and the
// cache-file target with its completion. The transfer calls mCallback once
// with mRequest and then frees both.
struct XeAssetTransferRequest
{
    using CompletionCallback = void (*)(std::int32_t result, const XeUUID& file_id, XeAssetType::EType file_type,
                                        XeBaseDownloadRequest* request, XeExtStat ext_status);

    enum class Source
    {
        Estate,
        InventoryItem
    };
    // The asset channel of the transfer manager.
    static constexpr std::int32_t ASSET_CHANNEL = 2;

    XeHost mHost;
    std::int32_t mChannelType = ASSET_CHANNEL;
    float mPriority = 100.f;
    Source mSource = Source::Estate;
    XeUUID mAgentId;
    XeUUID mSessionId;
    std::int32_t mEstateAssetType = 0;
    XeUUID mOwnerId;
    XeUUID mTaskId;
    XeUUID mItemId;
    // Source asset (inventory items) and the cache file the data goes to.
    XeUUID mAssetId;
    XeAssetType::EType mAssetType = XeAssetType::AT_NONE;
    CompletionCallback mCallback = nullptr;
    std::unique_ptr<XeBaseDownloadRequest> mRequest;

    // Calls the completion with the request copy, once.
    void complete(std::int32_t result, XeExtStat ext_status);
};

// The one asset storage while the viewer is connected.
extern XeAssetStorage* gAssetStorage;
