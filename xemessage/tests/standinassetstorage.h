#pragma once

// An asset storage for tests that fetches nothing and stores nothing: each
// fetch only waits in the pending list until the test completes it.

#include "xeassetstorage.h"

class StandInAssetStorage : public XeAssetStorage
{
public:
    StandInAssetStorage() : XeAssetStorage(nullptr, nullptr) {}

    void storeAssetData(const std::string&, const XeUUID&, XeAssetType::EType, const UploadCallback&, void*, bool,
                        bool) override
    {
    }
    void storeAssetData(const XeUUID&, XeAssetType::EType, const UploadCallback&, void*, bool, bool, bool) override
    {
    }
    void logAssetStorageInfo() override {}

protected:
    void queueDataRequest(const XeUUID& id, XeAssetType::EType type, const DownloadCallback& callback,
                          void* user_data, bool, bool) override
    {
        auto* request = new XeAssetRequest(id, type);
        request->mDownloadCallback = callback;
        request->mUserData = user_data;
        mPendingDownloads.push_back(request);
    }
};
