#pragma once

// The disk cache of downloaded assets: one file per asset directly inside one
// directory, held below a size limit by deleting the files that were least
// recently written or read. The files themselves are read and written through
// XeFileSystem, which takes every path from cacheFilePath.
//
// Nothing here is locked: every operation works on the file system directly,
// and a file the purge deletes while another thread uses it is simply missing
// for that thread from then on.

#include "xeassettype.h"
#include "xesingleton.h"
#include "xethread.h"
#include "xeuuid.h"

#include <chrono>
#include <cstdint>
#include <string>

class XeDiskCache : public XeParamSingleton<XeDiskCache>
{
    friend class XeSingleton<XeDiskCache>;

    // Creates the directory (0700) when it is missing.
    XeDiskCache(const std::string& cache_dir, std::uint64_t max_size_bytes, bool enable_cache_debug_info);
    void mustDeclareAsSingleton() override {}

public:
    // Cache files are named "<prefix>_<asset id>_0.asset".
    static constexpr char CACHE_FILENAME_PREFIX[] = "ov_cache";

    // The file of an asset. The type takes no part in the name: one id is
    // one file whatever its type. Usable from any thread once the cache
    // exists.
    static std::string cacheFilePath(const XeUUID& id, XeAssetType::EType at);

    // The directory given to the constructor; empty before.
    static const std::string& cacheDir() { return sCacheDir; }

    // The sum of the sizes of the cache files; 0 without a directory.
    std::uint64_t cacheDirSize() const;

    // Deletes the oldest cache files until the rest fit the maximum size.
    void purge();

    // Deletes every cache file.
    void clearCache();

    // Deletes the files of the older cache layout left in the cache location
    // (the parent of the cache directory).
    static void removeOldVFSFiles();

    // "Max size 1024.0 MB (12.5% used)".
    std::string cacheInfo() const;

    std::uint64_t getMaxSizeBytes() const { return mMaxSizeBytes; }

private:
    std::uint64_t mMaxSizeBytes;
    bool mEnableCacheDebugInfo;

    // Set by the constructor before any thread uses the cache, then only read.
    static std::string sCacheDir;
};

// Purges the disk cache every PURGE_INTERVAL while the application runs, and
// ends as soon as the application leaves the running state: the status change
// wakes it.
class XePurgeDiskCacheThread : public XeThread
{
public:
    static constexpr std::chrono::seconds PURGE_INTERVAL{60};

    XePurgeDiskCacheThread();

protected:
    void run() override;
};
