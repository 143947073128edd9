#pragma once

// The thin layer over the Apache Portable Runtime through which cache and
// data files are read and written: process-wide set-up, memory pools, a pool
// that is recycled between its users, and a file object with static
// whole-operation helpers. Failures are reported in the log with the tag
// "APR" and answered with 0, -1, false or a null handle; nothing is thrown.
//
// Sizes, counts and positions are 32-bit signed in this interface. A file
// whose size or position does not fit (2 GiB or more) is reported as a
// failure, never truncated.

#include <apr_file_io.h>
#include <apr_pools.h>

#include <cstdint>
#include <mutex>
#include <string>

// Initialises APR and the process-wide pools; call once before any file or
// pool use.
void xe_init_apr();
// The reverse of xe_init_apr. Every pool and file made since must be gone.
void xe_cleanup_apr();
// True between xe_init_apr and xe_cleanup_apr.
bool xe_apr_is_ready();

// Logs a non-zero APR status with its text and where it was met; returns
// whether there was anything to report.
bool _xe_apr_warn_status(apr_status_t status, const char* file, int line);
#define xe_apr_warn_status(status) _xe_apr_warn_status((status), __FILE__, __LINE__)

// Allocation-failure function of the global root pool.
int abortfunc(int retcode);

// The form of a path to give libraries that only take narrow file names.
// Linux file names are bytes already, so this is the path unchanged.
std::string xe_short_path_name(const std::string& path);

// The global root pool, made by xe_init_apr.
extern apr_pool_t* gAPRPoolp;

// Owner of one APR memory pool.
class XeAPRPool
{
public:
    // A pool with a parent is destroyed by its owner only when
    // releasePoolFlag is set (otherwise the parent takes it down). A
    // positive maxFreeSize caps the memory its allocator keeps for reuse.
    XeAPRPool(apr_pool_t* parent = nullptr, std::size_t maxFreeSize = 0, bool releasePoolFlag = true);
    virtual ~XeAPRPool();

    XeAPRPool(const XeAPRPool&) = delete;
    XeAPRPool& operator=(const XeAPRPool&) = delete;

    virtual apr_pool_t* pool() { return mPool; }
    apr_status_t getStatus() const { return mStatus; }
    // Whether an APR pool exists right now (a volatile pool may have none).
    bool hasPool() const { return mPool != nullptr; }

protected:
    // Makes no APR pool yet: a volatile pool waits for its first user.
    struct DeferCreation
    {
    };
    XeAPRPool(apr_pool_t* parent, std::size_t maxFreeSize, bool releasePoolFlag, DeferCreation);

    void createAPRPool();
    void releaseAPRPool();

    apr_pool_t* mPool = nullptr;
    apr_pool_t* mParent;
    std::size_t mMaxFreeSize;
    apr_status_t mStatus = APR_SUCCESS;
    bool mReleasePoolFlag;
};

// A pool shared by short-lived users: its memory is cleared whenever the
// last user releases it, and the pool itself is rebuilt once it has served
// more than FULL_VOLATILE_APR_POOL uses, so that file-heavy code neither
// makes a pool per file nor lets one grow without end.
//
// Acquire and release are thread-safe; allocation from the APR pool is not,
// so a thread doing file work of its own should use a volatile pool of its
// own.
class XeVolatileAPRPool : public XeAPRPool
{
public:
    static constexpr std::int32_t FULL_VOLATILE_APR_POOL = 1024;

    XeVolatileAPRPool(apr_pool_t* parent = nullptr, std::size_t maxFreeSize = 0, bool releasePoolFlag = true);

    apr_pool_t* pool() override { return acquirePool(); }
    // Counts one more user and returns the APR pool, creating it if needed.
    apr_pool_t* acquirePool();
    // Releases one user. Without an active user this is fatal.
    void clearVolatileAPRPool();

    std::int32_t getNumActiveRef();
    std::int32_t getNumTotalRef();

private:
    std::int32_t mNumActiveRef = 0;
    std::int32_t mNumTotalRef = 0; // uses since the pool was last made
    std::mutex mMutex;             // guards the two counts and the pool's creation and release
};

// One counted user of a volatile pool for the length of a scope (null: the
// global file pool).
class XeVolatilePoolUse
{
public:
    explicit XeVolatilePoolUse(XeVolatileAPRPool* pool);
    ~XeVolatilePoolUse();

    XeVolatilePoolUse(const XeVolatilePoolUse&) = delete;
    XeVolatilePoolUse& operator=(const XeVolatilePoolUse&) = delete;

    apr_pool_t* getAPRPool() const { return mAPRPool; }

private:
    XeVolatileAPRPool* mPool;
    apr_pool_t* mAPRPool;
};

// A file opened through APR. A file opened with a volatile pool holds one
// user of that pool until it is closed. Not locked: one thread at a time.
class XeAPRFile
{
public:
    XeAPRFile();
    // Opens at once; whether it worked shows in getFileHandle(). Nothing is
    // logged when it fails.
    XeAPRFile(const std::string& filename, apr_int32_t flags, XeVolatileAPRPool* pool = nullptr);
    ~XeAPRFile();

    XeAPRFile(const XeAPRFile&) = delete;
    XeAPRFile& operator=(const XeAPRFile&) = delete;

    // Opens in the given volatile pool (null: the global file pool). With
    // sizep, also gives the file's size and leaves the position at the
    // start; a file too large for the size is refused with the status
    // EOVERFLOW.
    // The object must hold no file. Returns the APR status.
    apr_status_t open(const std::string& filename, apr_int32_t flags, XeVolatileAPRPool* pool = nullptr,
                      std::int32_t* sizep = nullptr);
    // Opens in the global root pool; use_global_pool must be true.
    apr_status_t open(const std::string& filename, apr_int32_t flags, bool use_global_pool);

    apr_status_t close();

    // Bytes transferred; 0 on a failure (end of file included) or when no
    // file is open.
    std::int32_t read(void* buf, std::int32_t nbytes);
    std::int32_t write(const void* buf, std::int32_t nbytes);

    // The new position, or -1. A negative offset seeks to the end.
    std::int32_t seek(apr_seek_where_t where, std::int32_t offset);
    void flush();

    apr_file_t* getFileHandle() { return mFile; }

    // The file pool of the whole-operation helpers below (and of file
    // objects opened without a pool of their own); made by xe_init_apr.
    static XeVolatileAPRPool* sAPRFilePoolp;

    // A file opened in the given APR pool, or null (logged).
    static apr_file_t* openHandle(const std::string& filename, apr_pool_t* pool, apr_int32_t flags);
    static std::int32_t seek(apr_file_t* file, apr_seek_where_t where, std::int32_t offset);

    // Reads count bytes at offset (0: from the start; negative: nothing).
    static std::int32_t readEx(const std::string& filename, void* buf, std::int32_t offset,
                               std::int32_t nbytes, XeVolatileAPRPool* pool = nullptr);
    // Writes count bytes at offset, creating the file; a negative offset
    // appends. A write that fails for want of disk space also tells the
    // application (XeApp::notifyOutOfDiskSpace).
    static std::int32_t writeEx(const std::string& filename, const void* buf, std::int32_t offset,
                                std::int32_t nbytes, XeVolatileAPRPool* pool = nullptr);

    static bool remove(const std::string& filename, XeVolatileAPRPool* pool = nullptr);
    static bool exists(const std::string& filename, XeVolatileAPRPool* pool = nullptr,
                       apr_int32_t flags = APR_READ);
    // 0 when the file cannot be examined or is 2 GiB or larger.
    static std::int32_t size(const std::string& filename, XeVolatileAPRPool* pool = nullptr);

private:
    apr_file_t* mFile = nullptr;
    XeVolatileAPRPool* mCurrentFilePoolp = nullptr;
};
