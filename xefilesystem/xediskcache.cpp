#include "xediskcache.h"

#include "xeapp.h"
#include "xedir.h"
#include "xeerror.h"
#include "xefile.h"

#include <boost/filesystem.hpp>
#include <boost/io/quoted.hpp>

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <vector>

namespace fs = boost::filesystem;

std::string XeDiskCache::sCacheDir;

namespace
{
// A cache file is named by the prefix and its separator. Only the name is
// looked at: a directory path that happens to contain the prefix must not
// make every file in it a cache file.
bool isCacheFileName(const std::string& name)
{
    static const std::string prefix = std::string(XeDiskCache::CACHE_FILENAME_PREFIX) + "_";
    return name.rfind(prefix, 0) == 0;
}

// The regular files directly inside dir whose names pass the test; none when
// dir is not a directory. An entry whose type cannot be read is skipped; one
// that cannot be listed ends the listing. Callers that delete do so after
// the listing, which deleting during it might make skip entries.
template <typename NameTest>
std::vector<fs::path> listFiles(const std::string& dir, NameTest&& accept)
{
    std::vector<fs::path> files;
    boost::system::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec) || ec)
    {
        return files;
    }
    fs::directory_iterator it(dir, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
    {
        boost::system::error_code type_ec;
        if (fs::is_regular_file(it->status(type_ec)) && !type_ec && accept(it->path().filename().string()))
        {
            files.push_back(it->path());
        }
    }
    return files;
}

// A failed delete is logged and the caller goes on with the next file.
void deleteLogged(const fs::path& path, bool quote_path)
{
    boost::system::error_code ec;
    fs::remove(path, ec);
    if (ec)
    {
        // Quoted, a double quote or ampersand in the name is preceded by an
        // ampersand, so that odd file names read unambiguously.
        std::ostringstream shown;
        if (quote_path)
        {
            shown << boost::io::quoted(path.string(), '&');
        }
        else
        {
            shown << path.string();
        }
        XE_WARNS() << "Failed to delete cache file " << shown.str() << ": " << ec.message();
    }
}
} // namespace

XeDiskCache::XeDiskCache(const std::string& cache_dir, std::uint64_t max_size_bytes,
                         bool enable_cache_debug_info)
    : mMaxSizeBytes(max_size_bytes), mEnableCacheDebugInfo(enable_cache_debug_info)
{
    sCacheDir = cache_dir;
    XeFile::mkdir(sCacheDir, 0700);
}

std::string XeDiskCache::cacheFilePath(const XeUUID& id, XeAssetType::EType)
{
    const std::string delimiter = gDirectoryp ? gDirectoryp->getDirDelimiter() : std::string("/");
    return sCacheDir + delimiter + CACHE_FILENAME_PREFIX + "_" + id.asString() + "_0.asset";
}

std::uint64_t XeDiskCache::cacheDirSize() const
{
    std::uint64_t total = 0;
    for (const fs::path& path : listFiles(sCacheDir, isCacheFileName))
    {
        boost::system::error_code ec;
        const std::uintmax_t size = fs::file_size(path, ec);
        if (!ec)
        {
            total += size;
        }
    }
    return total;
}

void XeDiskCache::purge()
{
    if (mEnableCacheDebugInfo)
    {
        XE_INFOS() << "Total dir size before purge is " << cacheDirSize();
    }

    const auto start = std::chrono::steady_clock::now();

    struct Record
    {
        std::time_t mTime;
        std::uintmax_t mSize;
        fs::path mPath;
        bool mDeleted = false;
    };
    std::vector<Record> records;
    for (fs::path& path : listFiles(sCacheDir, isCacheFileName))
    {
        // Another thread may have just deleted the file: skip it and go on,
        // or the rest of the cache would escape this purge.
        boost::system::error_code size_ec;
        boost::system::error_code time_ec;
        const std::uintmax_t size = fs::file_size(path, size_ec);
        const std::time_t time = fs::last_write_time(path, time_ec);
        if (!size_ec && !time_ec)
        {
            records.push_back({time, size, std::move(path)});
        }
    }

    // Newest first, so that the running total reaches the limit at the
    // files least recently used.
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b) { return a.mTime > b.mTime; });

    if (mEnableCacheDebugInfo)
    {
        XE_INFOS() << "Purging cache to a maximum of " << mMaxSizeBytes << " bytes";
    }

    std::uint64_t total = 0;
    for (Record& record : records)
    {
        total += record.mSize;
        if (total > mMaxSizeBytes)
        {
            record.mDeleted = true;
            deleteLogged(record.mPath, false);
        }
    }

    if (mEnableCacheDebugInfo)
    {
        for (const Record& record : records)
        {
            XE_INFOS() << (record.mDeleted ? "DELETE:" : "KEEP:") << "  " << record.mTime << "  " << record.mSize
                       << "  " << record.mPath.string() << " (" << total << "/" << mMaxSizeBytes << ")";
        }
        XE_INFOS() << "Total dir size after purge is " << cacheDirSize();
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        XE_INFOS() << "Cache purge took " << elapsed.count() << " ms to execute for " << records.size()
                   << " files";
    }
}

void XeDiskCache::clearCache()
{
    for (const fs::path& path : listFiles(sCacheDir, isCacheFileName))
    {
        deleteLogged(path, true);
    }
}

void XeDiskCache::removeOldVFSFiles()
{
    if (!gDirectoryp)
    {
        return;
    }
    // The name only: the location's own path must not select every file.
    const auto isOldLayoutName = [](const std::string& name) {
        return name.find("inv.xesd") != std::string::npos || name.find("db2.x") != std::string::npos;
    };
    for (const fs::path& path : listFiles(gDirectoryp->getExpandedFilename(Xe_PATH_CACHE, ""), isOldLayoutName))
    {
        deleteLogged(path, true);
    }
}

std::string XeDiskCache::cacheInfo() const
{
    const float max_in_mb = static_cast<float>(mMaxSizeBytes) / 1048576.0f;
    // A zero limit keeps nothing; show it as unused rather than as a
    // division by zero.
    const float percent_used =
        mMaxSizeBytes == 0
            ? 0.0f
            : static_cast<float>(cacheDirSize()) / static_cast<float>(mMaxSizeBytes) * 100.0f;

    std::ostringstream out;
    out << std::fixed << std::setprecision(1) << "Max size " << max_in_mb << " MB "
        << "(" << percent_used << "% used)";
    return out.str();
}

XePurgeDiskCacheThread::XePurgeDiskCacheThread() : XeThread("PurgeDiskCacheThread") {}

void XePurgeDiskCacheThread::run()
{
    // Waiting on the application status rather than sleeping lets a status
    // change end the thread at once instead of up to a minute later.
    while (!XeApp::waitWhileRunning(PURGE_INTERVAL))
    {
        XeDiskCache::getInstance()->purge();
    }
}
