#include "xeapr.h"

#include "xeapp.h"
#include "xeerror.h"
#include "xemutex.h"

#include <apr_allocator.h>
#include <apr_errno.h>
#include <apr_general.h>

#include <atomic>
#include <cerrno>
#include <limits>

apr_pool_t* gAPRPoolp = nullptr;
XeVolatileAPRPool* XeAPRFile::sAPRFilePoolp = nullptr;

namespace
{
// Written and read from any thread.
std::atomic<bool> sAPRInitialized{false};

constexpr apr_fileperms_t DEFAULT_PERMISSIONS = APR_OS_DEFAULT; // 0x0FFF

// The status a position or size gets when it does not fit the 32-bit
// interface.
const apr_status_t TOO_LARGE_STATUS = APR_FROM_OS_ERROR(EOVERFLOW);

bool fitsInt32(apr_off_t value)
{
    return value >= 0 && value <= std::numeric_limits<std::int32_t>::max();
}

// A negative count would become a huge unsigned one.
apr_size_t requestedSize(std::int32_t nbytes)
{
    return nbytes > 0 ? static_cast<apr_size_t>(nbytes) : 0;
}
} // namespace

//
// Set-up and helpers
//

void xe_init_apr()
{
    apr_initialize();
    if (!gAPRPoolp)
    {
        apr_pool_create_ex(&gAPRPoolp, nullptr, abortfunc, nullptr);
    }
    if (!XeAPRFile::sAPRFilePoolp)
    {
        XeAPRFile::sAPRFilePoolp = new XeVolatileAPRPool(nullptr, 0, true);
    }
    sAPRInitialized = true;
}

void xe_cleanup_apr()
{
    sAPRInitialized = false;
    XE_DEBUGS("APR") << "Cleaning up APR";
    if (gAPRPoolp)
    {
        apr_pool_destroy(gAPRPoolp);
        gAPRPoolp = nullptr;
    }
    delete XeAPRFile::sAPRFilePoolp;
    XeAPRFile::sAPRFilePoolp = nullptr;
    apr_terminate();
}

bool xe_apr_is_ready()
{
    return sAPRInitialized;
}

int abortfunc(int retcode)
{
    XE_WARNS("APR") << "Allocation failure in apr pool with code " << retcode;
    return 0;
}

bool _xe_apr_warn_status(apr_status_t status, const char* file, int line)
{
    if (status == APR_SUCCESS)
    {
        return false;
    }
    char buf[255];
    apr_strerror(status, buf, sizeof(buf));
    XE_WARNS("APR") << "APR: " << file << ":" << line << " " << buf;
    return true;
}

std::string xe_short_path_name(const std::string& path)
{
    return path;
}

//
// XeAPRPool
//

XeAPRPool::XeAPRPool(apr_pool_t* parent, std::size_t maxFreeSize, bool releasePoolFlag)
    : XeAPRPool(parent, maxFreeSize, releasePoolFlag, DeferCreation{})
{
    createAPRPool();
}

XeAPRPool::XeAPRPool(apr_pool_t* parent, std::size_t maxFreeSize, bool releasePoolFlag, DeferCreation)
    : mParent(parent), mMaxFreeSize(maxFreeSize), mReleasePoolFlag(releasePoolFlag)
{
}

XeAPRPool::~XeAPRPool()
{
    releaseAPRPool();
}

void XeAPRPool::createAPRPool()
{
    if (mPool)
    {
        return;
    }
    mStatus = apr_pool_create_ex(&mPool, mParent, nullptr, nullptr);
    xe_apr_warn_status(mStatus);
    if (mStatus != APR_SUCCESS)
    {
        mPool = nullptr;
        return;
    }
    if (mMaxFreeSize > 0)
    {
        if (apr_allocator_t* allocator = apr_pool_allocator_get(mPool))
        {
            apr_allocator_max_free_set(allocator, mMaxFreeSize);
        }
    }
}

void XeAPRPool::releaseAPRPool()
{
    if (!mPool)
    {
        return;
    }
    // A child pool without the release flag is left to its parent.
    if (!mParent || mReleasePoolFlag)
    {
        apr_pool_destroy(mPool);
        mPool = nullptr;
    }
}

//
// XeVolatileAPRPool
//

XeVolatileAPRPool::XeVolatileAPRPool(apr_pool_t* parent, std::size_t maxFreeSize, bool releasePoolFlag)
    : XeAPRPool(parent, maxFreeSize, releasePoolFlag, DeferCreation{})
{
}

apr_pool_t* XeVolatileAPRPool::acquirePool()
{
    XeStdMutexGuard lock(&mMutex);
    ++mNumTotalRef;
    ++mNumActiveRef;
    if (!mPool)
    {
        createAPRPool();
    }
    return mPool;
}

void XeVolatileAPRPool::clearVolatileAPRPool()
{
    XeStdMutexGuard lock(&mMutex);
    XE_ASSERT(mNumActiveRef > 0);
    if (--mNumActiveRef > 0)
    {
        return;
    }
    if (mNumTotalRef > FULL_VOLATILE_APR_POOL)
    {
        mNumTotalRef = 0;
        releaseAPRPool();
    }
    else if (mPool)
    {
        apr_pool_clear(mPool);
    }
}

std::int32_t XeVolatileAPRPool::getNumActiveRef()
{
    XeStdMutexGuard lock(&mMutex);
    return mNumActiveRef;
}

std::int32_t XeVolatileAPRPool::getNumTotalRef()
{
    XeStdMutexGuard lock(&mMutex);
    return mNumTotalRef;
}

//
// XeVolatilePoolUse
//

XeVolatilePoolUse::XeVolatilePoolUse(XeVolatileAPRPool* pool)
    : mPool(pool ? pool : XeAPRFile::sAPRFilePoolp), mAPRPool(mPool->acquirePool())
{
}

XeVolatilePoolUse::~XeVolatilePoolUse()
{
    mPool->clearVolatileAPRPool();
}

//
// XeAPRFile
//

XeAPRFile::XeAPRFile() = default;

XeAPRFile::XeAPRFile(const std::string& filename, apr_int32_t flags, XeVolatileAPRPool* pool)
{
    mCurrentFilePoolp = pool ? pool : sAPRFilePoolp;
    apr_pool_t* aprPool = mCurrentFilePoolp->acquirePool();
    apr_status_t status = apr_file_open(&mFile, filename.c_str(), flags, DEFAULT_PERMISSIONS, aprPool);
    if (status != APR_SUCCESS || !mFile)
    {
        mFile = nullptr;
        mCurrentFilePoolp->clearVolatileAPRPool();
        mCurrentFilePoolp = nullptr;
    }
}

XeAPRFile::~XeAPRFile()
{
    close();
}

apr_status_t XeAPRFile::close()
{
    apr_status_t status = APR_SUCCESS;
    if (mFile)
    {
        status = apr_file_close(mFile);
        mFile = nullptr;
    }
    if (mCurrentFilePoolp)
    {
        mCurrentFilePoolp->clearVolatileAPRPool();
        mCurrentFilePoolp = nullptr;
    }
    return status;
}

apr_status_t XeAPRFile::open(const std::string& filename, apr_int32_t flags, XeVolatileAPRPool* pool,
                             std::int32_t* sizep)
{
    XE_ASSERT(!mFile);
    XE_ASSERT(!mCurrentFilePoolp);

    mCurrentFilePoolp = pool ? pool : sAPRFilePoolp;
    apr_pool_t* aprPool = mCurrentFilePoolp->acquirePool();
    apr_status_t status = apr_file_open(&mFile, filename.c_str(), flags, DEFAULT_PERMISSIONS, aprPool);
    if (status != APR_SUCCESS || !mFile)
    {
        mFile = nullptr;
        if (sizep)
        {
            *sizep = 0;
        }
    }
    else if (sizep)
    {
        std::int32_t fileSize = 0;
        apr_off_t offset = 0;
        if (apr_file_seek(mFile, APR_END, &offset) == APR_SUCCESS)
        {
            if (fitsInt32(offset))
            {
                fileSize = static_cast<std::int32_t>(offset);
            }
            else
            {
                // Its size cannot be told through this interface; a caller
                // given a truncated one would read the wrong part.
                apr_file_close(mFile);
                mFile = nullptr;
                status = TOO_LARGE_STATUS;
            }
        }
        if (mFile)
        {
            offset = 0;
            apr_file_seek(mFile, APR_SET, &offset);
        }
        *sizep = fileSize;
    }

    if (!mFile)
    {
        mCurrentFilePoolp->clearVolatileAPRPool();
        mCurrentFilePoolp = nullptr;
    }
    return status;
}

apr_status_t XeAPRFile::open(const std::string& filename, apr_int32_t flags, bool use_global_pool)
{
    XE_ASSERT(!mFile);
    XE_ASSERT(!mCurrentFilePoolp);
    XE_ASSERT(use_global_pool);

    apr_status_t status = apr_file_open(&mFile, filename.c_str(), flags, DEFAULT_PERMISSIONS, gAPRPoolp);
    if (status != APR_SUCCESS || !mFile)
    {
        mFile = nullptr;
    }
    return status;
}

std::int32_t XeAPRFile::read(void* buf, std::int32_t nbytes)
{
    if (!mFile)
    {
        XE_WARNS() << "apr mFile is removed by somebody else. Can not read.";
        return 0;
    }
    apr_size_t sz = requestedSize(nbytes);
    apr_status_t status = apr_file_read(mFile, buf, &sz);
    if (status != APR_SUCCESS)
    {
        xe_apr_warn_status(status);
        return 0;
    }
    return static_cast<std::int32_t>(sz);
}

std::int32_t XeAPRFile::write(const void* buf, std::int32_t nbytes)
{
    if (!mFile)
    {
        XE_WARNS() << "apr mFile is removed by somebody else. Can not write.";
        return 0;
    }
    apr_size_t sz = requestedSize(nbytes);
    apr_status_t status = apr_file_write(mFile, buf, &sz);
    if (status != APR_SUCCESS)
    {
        xe_apr_warn_status(status);
        return 0;
    }
    return static_cast<std::int32_t>(sz);
}

std::int32_t XeAPRFile::seek(apr_seek_where_t where, std::int32_t offset)
{
    return seek(mFile, where, offset);
}

void XeAPRFile::flush()
{
    if (mFile)
    {
        apr_file_flush(mFile);
    }
}

//
// Whole-operation helpers
//

apr_file_t* XeAPRFile::openHandle(const std::string& filename, apr_pool_t* pool, apr_int32_t flags)
{
    apr_file_t* file = nullptr;
    apr_status_t status = apr_file_open(&file, filename.c_str(), flags, DEFAULT_PERMISSIONS, pool);
    if (status != APR_SUCCESS || !file)
    {
        xe_apr_warn_status(status);
        XE_WARNS("APR") << " Attempting to open filename: " << filename;
        return nullptr;
    }
    return file;
}

std::int32_t XeAPRFile::seek(apr_file_t* file, apr_seek_where_t where, std::int32_t offset)
{
    if (!file)
    {
        return -1;
    }
    apr_off_t aprOffset = offset;
    apr_status_t status;
    if (offset < 0)
    {
        aprOffset = 0;
        status = apr_file_seek(file, APR_END, &aprOffset);
    }
    else
    {
        status = apr_file_seek(file, where, &aprOffset);
    }
    if (status == APR_SUCCESS && !fitsInt32(aprOffset))
    {
        status = TOO_LARGE_STATUS;
    }
    if (status != APR_SUCCESS)
    {
        xe_apr_warn_status(status);
        return -1;
    }
    return static_cast<std::int32_t>(aprOffset);
}

std::int32_t XeAPRFile::readEx(const std::string& filename, void* buf, std::int32_t offset,
                               std::int32_t nbytes, XeVolatileAPRPool* pool)
{
    XeVolatilePoolUse use(pool);
    apr_file_t* file = openHandle(filename, use.getAPRPool(), APR_READ | APR_BINARY);
    if (!file)
    {
        return 0;
    }

    std::int32_t bytesRead = 0;
    if (offset >= 0 && (offset == 0 || seek(file, APR_SET, offset) == offset))
    {
        apr_size_t sz = requestedSize(nbytes);
        apr_status_t status = apr_file_read(file, buf, &sz);
        if (status != APR_SUCCESS)
        {
            XE_WARNS("APR") << " Attempting to read filename: " << filename;
            xe_apr_warn_status(status);
        }
        else
        {
            bytesRead = static_cast<std::int32_t>(sz);
        }
    }
    apr_file_close(file);
    return bytesRead;
}

std::int32_t XeAPRFile::writeEx(const std::string& filename, const void* buf, std::int32_t offset,
                                std::int32_t nbytes, XeVolatileAPRPool* pool)
{
    apr_int32_t flags = APR_WRITE | APR_CREATE | APR_BINARY;
    if (offset < 0)
    {
        flags |= APR_APPEND;
        offset = 0;
    }

    XeVolatilePoolUse use(pool);
    apr_file_t* file = openHandle(filename, use.getAPRPool(), flags);
    if (!file)
    {
        return 0;
    }

    std::int32_t bytesWritten = 0;
    if (offset == 0 || seek(file, APR_SET, offset) == offset)
    {
        apr_size_t sz = requestedSize(nbytes);
        apr_status_t status = apr_file_write(file, buf, &sz);
        if (status != APR_SUCCESS)
        {
            XE_WARNS("APR") << "Attempting to write filename: " << filename;
            if (APR_STATUS_IS_ENOSPC(status))
            {
                XeApp::notifyOutOfDiskSpace();
            }
            xe_apr_warn_status(status);
        }
        else
        {
            bytesWritten = static_cast<std::int32_t>(sz);
        }
    }
    apr_file_close(file);
    return bytesWritten;
}

bool XeAPRFile::remove(const std::string& filename, XeVolatileAPRPool* pool)
{
    XeVolatilePoolUse use(pool);
    apr_status_t status = apr_file_remove(filename.c_str(), use.getAPRPool());
    if (status != APR_SUCCESS)
    {
        xe_apr_warn_status(status);
        XE_WARNS("APR") << " Attempting to remove filename: " << filename;
        return false;
    }
    return true;
}

bool XeAPRFile::exists(const std::string& filename, XeVolatileAPRPool* pool, apr_int32_t flags)
{
    XeVolatilePoolUse use(pool);
    apr_file_t* file = nullptr;
    apr_status_t status =
        apr_file_open(&file, filename.c_str(), flags, DEFAULT_PERMISSIONS, use.getAPRPool());
    if (status != APR_SUCCESS || !file)
    {
        return false;
    }
    apr_file_close(file);
    return true;
}

std::int32_t XeAPRFile::size(const std::string& filename, XeVolatileAPRPool* pool)
{
    XeVolatilePoolUse use(pool);
    apr_file_t* file = nullptr;
    apr_status_t status =
        apr_file_open(&file, filename.c_str(), APR_READ, DEFAULT_PERMISSIONS, use.getAPRPool());
    if (status != APR_SUCCESS || !file)
    {
        return 0;
    }
    apr_finfo_t info;
    status = apr_file_info_get(&info, APR_FINFO_SIZE, file);
    apr_file_close(file);
    if (status != APR_SUCCESS)
    {
        return 0;
    }
    if (!fitsInt32(info.size))
    {
        XE_WARNS("APR") << "File too large for a 32-bit size: " << filename;
        return 0;
    }
    return static_cast<std::int32_t>(info.size);
}
