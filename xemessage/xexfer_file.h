#pragma once

// An xfer whose storage is a file of the local file system. A download is
// written into a temporary file, in a private per-user directory, that
// replaces the destination only when the transfer completed without error;
// an upload reads the local file and may delete it afterwards when it is a
// ".tmp" file.

#include "xexfer.h"

#include <cstdio>
#include <string>

class XeXfer_File : public XeXfer
{
public:
    static constexpr std::size_t MAX_FILENAME_BYTES = 1023;

    explicit XeXfer_File(std::int32_t chunk_size);
    XeXfer_File(const std::string& local_filename, bool delete_local_on_completion, std::int32_t chunk_size);
    ~XeXfer_File() override;

    void cleanup() override;
    std::int32_t startSend(std::uint64_t xfer_id, const XeHost& remote_host) override;
    void closeFileHandle() override;
    std::int32_t reopenFileHandle() override;
    std::int32_t processEOF() override;
    std::int32_t startDownload() override;
    std::int32_t suck(std::int32_t start_position) override;
    std::int32_t flush() override;
    std::int32_t getBufferCapacity() const override;
    std::string getDisplayName() const override;
    std::uint32_t getTypeTag() const override;

    virtual void init(const std::string& local_filename, bool delete_local_on_completion);
    virtual std::int32_t initializeRequest(std::uint64_t xfer_id, const std::string& local_filename,
                                           const std::string& remote_filename, std::int32_t remote_path,
                                           const XeHost& remote_host, bool delete_remote_on_completion,
                                           XeXferCallback callback, void* user_data);
    virtual bool matchesLocalFilename(const std::string& filename) const;
    virtual bool matchesRemoteFilename(const std::string& filename, std::int32_t remote_path) const;

    // The private directory that holds the temporary files of downloads;
    // empty sets the default (a "xfer_temp" folder under the user's data
    // directory, else under the system temporary directory).
    static void setTempDirectory(const std::string& dir);
    static std::string getTempDirectory();

    std::FILE* mFileHandle = nullptr;
    std::string mLocalFilename;
    std::string mRemoteFilename;
    std::int32_t mRemotePath = 0;
    std::string mTempFilename;
    bool mDeleteLocalOnCompletion = false;
    bool mDeleteRemoteOnCompletion = false;

private:
    void closeHandle();
};

// Platform layer of the file xfer.
// Makes the directory with mode 0700 when missing; true when it is then a
// real directory (not a link) owned by this user that no one else may enter.
bool xfer_make_private_dir(const std::string& dir);
// Creates a new empty file, failing when the name exists; true on success.
bool xfer_create_exclusive(const std::string& path);

bool ends_in_tmp(const std::string& name);
