#include "xexfer_vfile.h"

#include "message_prehash.h"
#include "xeerror.h"
#include "xefilesystem.h"
#include "xemessagesystem.h"

std::string vfile_display_name(const XeUUID& id, XeAssetType::EType type)
{
    return "VFile " + id.asString() + ":" + XeAssetType::lookup(type);
}

XeXfer_VFile::XeXfer_VFile() : XeXfer(-1)
{
    init(XeUUID::null, XeAssetType::AT_NONE);
}

XeXfer_VFile::XeXfer_VFile(const XeUUID& local_id, XeAssetType::EType type) : XeXfer(-1)
{
    init(local_id, type);
}

XeXfer_VFile::~XeXfer_VFile()
{
    XeXfer_VFile::cleanup();
}

std::string XeXfer_VFile::entryText(const XeUUID& id) const
{
    return id.asString() + "." + XeAssetType::lookup(mType);
}

void XeXfer_VFile::init(const XeUUID& local_id, XeAssetType::EType type)
{
    mLocalID = local_id;
    mType = type;
    mCacheFile.reset();
    mName = vfile_display_name(local_id, type);
}

void XeXfer_VFile::cleanup()
{
    if (mTempID.isNonZero() && mDeleteTempFile)
    {
        if (XeFileSystem::exists(mTempID, mType))
        {
            XeFileSystem(mTempID, mType, XeFileSystem::WRITE).remove();
        }
        else
        {
            XE_WARNS("Xfer") << "XeXfer_VFile::cleanup() can't open to delete cache file " << entryText(mTempID)
                             << ", mRemoteID is " << mRemoteID;
        }
    }
    mCacheFile.reset();
    XeXfer::cleanup();
}

std::int32_t XeXfer_VFile::initializeRequest(std::uint64_t xfer_id, const XeUUID& local_id, const XeUUID& remote_id,
                                             XeAssetType::EType type, const XeHost& remote_host,
                                             XeXferCallback callback, void* user_data)
{
    mRemoteHost = remote_host;
    mLocalID = local_id;
    mRemoteID = remote_id;
    mType = type;
    mXferID = xfer_id;
    mCallback = callback;
    mCallbackData = user_data;
    mResult = 0;
    mName = vfile_display_name(mLocalID, mType);
    XE_INFOS("Xfer") << "Requesting " << mName;

    resetBuffer();
    mPacketNumber = 0;
    mTempID.generate();
    mDeleteTempFile = true;
    mStatus = XFER_PENDING;
    return 0;
}

std::int32_t XeXfer_VFile::startDownload()
{
    XeMessageSystem* msg = gMessageSystem;
    if (msg)
    {
        msg->newMessageFast(_PREHASH_RequestXfer);
        msg->nextBlockFast(_PREHASH_XferID);
        msg->addU64Fast(_PREHASH_ID, mXferID);
        msg->addStringFast(_PREHASH_Filename, "");
        msg->addU8Fast(_PREHASH_FilePath, 0);
        msg->addBOOLFast(_PREHASH_DeleteOnCompletion, false);
        msg->addBOOLFast(_PREHASH_UseBigPackets, mPacketPayloadSize == BIG_PACKET_SIZE);
        msg->addUUIDFast(_PREHASH_VFileID, mRemoteID);
        msg->addS16Fast(_PREHASH_VFileType, static_cast<std::int16_t>(mType));
        msg->sendReliable(mRemoteHost);
    }
    mStatus = XFER_IN_PROGRESS;
    return 0;
}

std::int32_t XeXfer_VFile::flush()
{
    if (mBufferedBytes == 0)
    {
        return 0;
    }
    XeFileSystem file(mTempID, mType, XeFileSystem::APPEND);
    const bool ok = file.write(mBuffer.get(), static_cast<std::int32_t>(mBufferedBytes));
    mBufferedBytes = 0;
    if (!ok)
    {
        // A cache entry missing data must not be reported as complete.
        XE_WARNS("Xfer") << "XeXfer_VFile::flush() failed to write cache file " << entryText(mTempID);
        return ERR_CANNOT_OPEN_FILE;
    }
    return 0;
}

std::int32_t XeXfer_VFile::processEOF()
{
    mStatus = XFER_COMPLETE;
    const std::int32_t flushval = flush();
    if (mResult == 0)
    {
        mResult = flushval;
    }
    if (mResult == 0)
    {
        if (XeFileSystem::exists(mTempID, mType))
        {
            XeFileSystem file(mTempID, mType, XeFileSystem::WRITE);
            if (file.rename(mLocalID, mType))
            {
                mDeleteTempFile = false;
            }
            else
            {
                XE_WARNS("Xfer") << "XeXfer_VFile::processEOF() can't rename cache file " << entryText(mTempID);
                mResult = ERR_CANNOT_OPEN_FILE;
            }
        }
        else
        {
            XE_WARNS("Xfer") << "XeXfer_VFile::processEOF() can't open for renaming cache file "
                             << entryText(mTempID);
            mResult = ERR_CANNOT_OPEN_FILE;
        }
    }
    mCacheFile.reset();
    return XeXfer::processEOF();
}

std::int32_t XeXfer_VFile::startSend(std::uint64_t xfer_id, const XeHost& remote_host)
{
    mRemoteHost = remote_host;
    mXferID = xfer_id;
    mPacketNumber = -1;
    resetBuffer();
    mBufferOffset = 0;
    mCacheFile.reset();

    if (XeFileSystem::exists(mLocalID, mType))
    {
        mCacheFile = std::make_unique<XeFileSystem>(mLocalID, mType, XeFileSystem::READ);
        const std::int32_t size = mCacheFile->getSize();
        if (size <= 0)
        {
            XE_WARNS("Xfer") << "XeXfer_VFile::startSend() cache file " << entryText(mLocalID)
                             << " has unexpected file size of " << size;
            mCacheFile.reset();
            return ERR_FILE_EMPTY;
        }
    }
    if (mCacheFile)
    {
        setTotalSize(mCacheFile->getSize());
        mStatus = XFER_PENDING;
        return 0;
    }
    XE_WARNS("Xfer") << "XeXfer_VFile::startSend() can't read cache file " << entryText(mLocalID);
    return ERR_FILE_NOT_FOUND;
}

std::int32_t XeXfer_VFile::suck(std::int32_t start_position)
{
    if (!mCacheFile)
    {
        return -1;
    }
    if (!mCacheFile->seek(start_position, 0))
    {
        XE_WARNS("Xfer") << "VFile Xfer Can't seek to position " << start_position << ", file length "
                         << mCacheFile->getSize();
        XE_WARNS("Xfer") << "While sending file " << mLocalID;
        return -1;
    }
    if (!mCacheFile->read(mBuffer.get(), XFER_BUFFER_SIZE))
    {
        return -1;
    }
    mBufferedBytes = static_cast<std::uint32_t>(mCacheFile->getLastBytesRead());
    mBufferOffset = static_cast<std::uint32_t>(start_position);
    mBufferHasEOF = mCacheFile->eof();
    return 0;
}

void XeXfer_VFile::closeFileHandle()
{
    mCacheFile.reset();
}

std::int32_t XeXfer_VFile::reopenFileHandle()
{
    if (!mCacheFile)
    {
        if (!XeFileSystem::exists(mLocalID, mType))
        {
            XE_WARNS("Xfer") << "XeXfer_VFile::reopenFileHandle() can't read cache file " << entryText(mLocalID);
            return ERR_FILE_NOT_FOUND;
        }
        mCacheFile = std::make_unique<XeFileSystem>(mLocalID, mType, XeFileSystem::READ);
    }
    return 0;
}

void XeXfer_VFile::setTotalSize(std::int32_t total_size)
{
    mTotalSize = total_size;
}

std::int32_t XeXfer_VFile::getBufferCapacity() const
{
    return XFER_BUFFER_SIZE;
}

std::string XeXfer_VFile::getDisplayName() const
{
    return mName;
}

std::uint32_t XeXfer_VFile::getTypeTag() const
{
    return 2;
}

bool XeXfer_VFile::matchesLocalFile(const XeUUID& id, XeAssetType::EType type) const
{
    return id == mLocalID && type == mType;
}

bool XeXfer_VFile::matchesRemoteFile(const XeUUID& id, XeAssetType::EType type) const
{
    return id == mRemoteID && type == mType;
}
