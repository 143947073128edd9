#pragma once

// An xfer whose storage is an entry of the asset cache, named by asset id and
// type. A download is written under a fresh temporary id that becomes the
// real id on success; an upload reads the cached entry. Cache xfers always
// use 1000-byte packets.

#include "xeassettype.h"
#include "xexfer.h"
#include "xeuuid.h"

#include <memory>
#include <string>

class XeFileSystem;

class XeXfer_VFile : public XeXfer
{
public:
    XeXfer_VFile();
    XeXfer_VFile(const XeUUID& local_id, XeAssetType::EType type);
    ~XeXfer_VFile() override;

    void cleanup() override;
    std::int32_t startSend(std::uint64_t xfer_id, const XeHost& remote_host) override;
    void closeFileHandle() override;
    std::int32_t reopenFileHandle() override;
    std::int32_t processEOF() override;
    std::int32_t startDownload() override;
    std::int32_t suck(std::int32_t start_position) override;
    std::int32_t flush() override;
    void setTotalSize(std::int32_t total_size) override;
    std::int32_t getBufferCapacity() const override;
    std::string getDisplayName() const override;
    std::uint32_t getTypeTag() const override;

    virtual void init(const XeUUID& local_id, XeAssetType::EType type);
    virtual std::int32_t initializeRequest(std::uint64_t xfer_id, const XeUUID& local_id, const XeUUID& remote_id,
                                           XeAssetType::EType type, const XeHost& remote_host,
                                           XeXferCallback callback, void* user_data);
    virtual bool matchesLocalFile(const XeUUID& id, XeAssetType::EType type) const;
    virtual bool matchesRemoteFile(const XeUUID& id, XeAssetType::EType type) const;

    XeUUID mLocalID;
    XeUUID mRemoteID;
    XeUUID mTempID;
    XeAssetType::EType mType = XeAssetType::AT_NONE;
    std::unique_ptr<XeFileSystem> mCacheFile;
    std::string mName;
    bool mDeleteTempFile = false;

private:
    // "<id>.<type name>", as log lines name a cache entry.
    std::string entryText(const XeUUID& id) const;
};

// The display name of a cache xfer: "VFile <id>:<type name>".
std::string vfile_display_name(const XeUUID& id, XeAssetType::EType type);
