#include "xexfer_file.h"

#include "message_prehash.h"
#include "xedir.h"
#include "xeerror.h"
#include "xefile.h"
#include "xemessagesystem.h"
#include "xeuuid.h"

#include <cerrno>
#include <mutex>

namespace
{
std::mutex sTempDirMutex;
std::string sTempDirOverride;

std::string default_temp_dir()
{
    std::string base;
    if (gDirectoryp)
    {
        base = gDirectoryp->getOSUserAppDir();
        if (base.empty())
        {
            base = gDirectoryp->getTempDir();
        }
    }
    if (base.empty())
    {
        base = XeFile::tmpdir();
    }
    while (base.size() > 1 && base.back() == '/')
    {
        base.pop_back();
    }
    return base + "/xfer_temp";
}
} // namespace

bool ends_in_tmp(const std::string& name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

void XeXfer_File::setTempDirectory(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(sTempDirMutex);
    sTempDirOverride = dir;
}

std::string XeXfer_File::getTempDirectory()
{
    std::lock_guard<std::mutex> lock(sTempDirMutex);
    return sTempDirOverride.empty() ? default_temp_dir() : sTempDirOverride;
}

XeXfer_File::XeXfer_File(std::int32_t chunk_size) : XeXfer(chunk_size)
{
    init(std::string(), false);
}

XeXfer_File::XeXfer_File(const std::string& local_filename, bool delete_local_on_completion,
                         std::int32_t chunk_size)
    : XeXfer(chunk_size)
{
    init(local_filename, delete_local_on_completion);
}

XeXfer_File::~XeXfer_File()
{
    XeXfer_File::cleanup();
}

void XeXfer_File::init(const std::string& local_filename, bool delete_local_on_completion)
{
    closeHandle();
    mLocalFilename.clear();
    mRemoteFilename.clear();
    mTempFilename.clear();
    mRemotePath = 0;
    mDeleteLocalOnCompletion = false;
    mDeleteRemoteOnCompletion = false;
    if (!local_filename.empty())
    {
        mLocalFilename = local_filename.substr(0, MAX_FILENAME_BYTES);
        mDeleteLocalOnCompletion = delete_local_on_completion && ends_in_tmp(mLocalFilename);
    }
}

void XeXfer_File::closeHandle()
{
    if (mFileHandle)
    {
        XeFile::close(mFileHandle);
        mFileHandle = nullptr;
    }
}

void XeXfer_File::cleanup()
{
    closeHandle();
    if (!mTempFilename.empty())
    {
        XeFile::remove(mTempFilename, ENOENT);
    }
    if (mDeleteLocalOnCompletion)
    {
        XE_DEBUGS("Xfer") << "Removing file: " << mLocalFilename;
        XeFile::remove(mLocalFilename, ENOENT);
    }
    else
    {
        XE_DEBUGS("Xfer") << "Keeping local file: " << mLocalFilename;
    }
    XeXfer::cleanup();
}

std::int32_t XeXfer_File::initializeRequest(std::uint64_t xfer_id, const std::string& local_filename,
                                            const std::string& remote_filename, std::int32_t remote_path,
                                            const XeHost& remote_host, bool delete_remote_on_completion,
                                            XeXferCallback callback, void* user_data)
{
    mXferID = xfer_id;
    mLocalFilename = local_filename.substr(0, MAX_FILENAME_BYTES);
    mRemoteFilename = remote_filename.substr(0, MAX_FILENAME_BYTES);
    mRemotePath = remote_path;
    mRemoteHost = remote_host;
    mDeleteRemoteOnCompletion = delete_remote_on_completion;

    mTempFilename = getTempDirectory() + "/" + XeUUID::generateNewID().asString() + ".tmp";

    mCallback = callback;
    mCallbackData = user_data;
    mResult = 0;
    XE_INFOS("Xfer") << "Requesting xfer from " << mRemoteHost << " for file: " << mLocalFilename;

    resetBuffer();
    mPacketNumber = 0;
    mStatus = XFER_PENDING;
    return 0;
}

std::int32_t XeXfer_File::startDownload()
{
    // The temporary file is made exclusively in a directory only this user
    // may enter, so no one else can plant or redirect it.
    if (!xfer_make_private_dir(getTempDirectory()) || !xfer_create_exclusive(mTempFilename))
    {
        XE_WARNS("Xfer") << "Couldn't create file to be received!";
        // A name we did not create must not be deleted by cleanup.
        mTempFilename.clear();
        return -1;
    }

    XeMessageSystem* msg = gMessageSystem;
    if (msg)
    {
        msg->newMessageFast(_PREHASH_RequestXfer);
        msg->nextBlockFast(_PREHASH_XferID);
        msg->addU64Fast(_PREHASH_ID, mXferID);
        msg->addStringFast(_PREHASH_Filename, mRemoteFilename);
        msg->addU8Fast(_PREHASH_FilePath, static_cast<std::uint8_t>(mRemotePath & 0xFF));
        msg->addBOOLFast(_PREHASH_DeleteOnCompletion, mDeleteRemoteOnCompletion);
        msg->addBOOLFast(_PREHASH_UseBigPackets, mPacketPayloadSize == BIG_PACKET_SIZE);
        msg->addUUIDFast(_PREHASH_VFileID, XeUUID::null);
        msg->addS16Fast(_PREHASH_VFileType, -1);
        msg->sendReliable(mRemoteHost);
    }
    mStatus = XFER_IN_PROGRESS;
    return 0;
}

std::int32_t XeXfer_File::flush()
{
    if (mBufferedBytes == 0)
    {
        return 0;
    }
    if (mFileHandle)
    {
        XE_ERRS("Xfer") << "Overwriting open file pointer!";
        return ERR_CANNOT_OPEN_FILE;
    }
    mFileHandle = XeFile::fopen(mTempFilename, "a+b");
    if (!mFileHandle)
    {
        XE_WARNS("Xfer") << "XeXfer_File::flush() unable to open " << mTempFilename << " for writing!";
        return ERR_CANNOT_OPEN_FILE;
    }
    const std::size_t written = std::fwrite(mBuffer.get(), 1, mBufferedBytes, mFileHandle);
    const bool short_write = written != mBufferedBytes;
    if (short_write)
    {
        XE_WARNS("Xfer") << "Non-matching write size, requested " << mBufferedBytes << " but wrote " << written;
    }
    const bool close_failed = XeFile::close(mFileHandle) != 0;
    mFileHandle = nullptr;
    mBufferedBytes = 0;
    // A file missing bytes must not be reported as a finished download.
    return short_write || close_failed ? ERR_CANNOT_OPEN_FILE : 0;
}

std::int32_t XeXfer_File::processEOF()
{
    mStatus = XFER_COMPLETE;
    const std::int32_t flushval = flush();
    if (mResult == 0)
    {
        mResult = flushval;
    }

    XeFile::remove(mLocalFilename, ENOENT);
    if (mResult == 0)
    {
        if (XeFile::rename(mTempFilename, mLocalFilename) != 0)
        {
            XE_WARNS("Xfer") << "Rename failure - " << mTempFilename << " to " << mLocalFilename;
            // The destination is gone and the data did not arrive there.
            mResult = ERR_CANNOT_OPEN_FILE;
        }
    }
    closeHandle();
    return XeXfer::processEOF();
}

std::int32_t XeXfer_File::startSend(std::uint64_t xfer_id, const XeHost& remote_host)
{
    mRemoteHost = remote_host;
    mXferID = xfer_id;
    mPacketNumber = -1;
    resetBuffer();
    mBufferOffset = 0;

    closeHandle();
    mFileHandle = XeFile::fopen(mLocalFilename, "rb");
    if (!mFileHandle)
    {
        XE_INFOS("Xfer") << "Warning: " << mLocalFilename << " not found.";
        return ERR_FILE_NOT_FOUND;
    }
    std::fseek(mFileHandle, 0, SEEK_END);
    const long size = std::ftell(mFileHandle);
    if (size <= 0)
    {
        return ERR_FILE_EMPTY;
    }
    if (size > 0x7FFFFFFFL)
    {
        XE_WARNS("Xfer") << "File too large to send: " << mLocalFilename;
        return ERR_CANNOT_OPEN_FILE;
    }
    setTotalSize(static_cast<std::int32_t>(size));
    std::fseek(mFileHandle, 0, SEEK_SET);
    mStatus = XFER_PENDING;
    return 0;
}

std::int32_t XeXfer_File::suck(std::int32_t start_position)
{
    if (!mFileHandle || start_position < 0)
    {
        return -1;
    }
    if (std::fseek(mFileHandle, start_position, SEEK_SET) != 0)
    {
        return -1;
    }
    const std::size_t got = std::fread(mBuffer.get(), 1, XFER_BUFFER_SIZE, mFileHandle);
    mBufferedBytes = static_cast<std::uint32_t>(got);
    mBufferOffset = static_cast<std::uint32_t>(start_position);
    mBufferHasEOF = std::feof(mFileHandle) != 0 ||
                    static_cast<std::int64_t>(start_position) + static_cast<std::int64_t>(got) >= mTotalSize;
    return 0;
}

void XeXfer_File::closeFileHandle()
{
    closeHandle();
}

std::int32_t XeXfer_File::reopenFileHandle()
{
    if (mFileHandle)
    {
        return 0;
    }
    mFileHandle = XeFile::fopen(mLocalFilename, "rb");
    if (!mFileHandle)
    {
        XE_INFOS("Xfer") << "Warning: " << mLocalFilename << " not found when re-opening file";
        return ERR_FILE_NOT_FOUND;
    }
    return 0;
}

std::int32_t XeXfer_File::getBufferCapacity() const
{
    return XFER_BUFFER_SIZE;
}

std::string XeXfer_File::getDisplayName() const
{
    return mLocalFilename;
}

std::uint32_t XeXfer_File::getTypeTag() const
{
    return 1;
}

bool XeXfer_File::matchesLocalFilename(const std::string& filename) const
{
    return filename == mLocalFilename;
}

bool XeXfer_File::matchesRemoteFilename(const std::string& filename, std::int32_t remote_path) const
{
    return filename == mRemoteFilename && remote_path == mRemotePath;
}
