#include "xediskcache.h"

#include "xeapp.h"
#include "xedir.h"
#include "xeerror.h"
#include "xefile.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <vector>

namespace fs = boost::filesystem;

std::string XeDiskCache::sCacheDir;

namespace
{
// A cache file is a regular file directly in the directory whose name starts
// with the prefix and its separator. Only the name is looked at: a directory
// path that happens to contain the prefix must not make every file in it a
// cache file.
bool isCacheFile(const fs::directory_entry& entry)
{
    static const std::string prefix = std::string(XeDiskCache::CACHE_FILENAME_PREFIX) + "_";
    boost::system::error_code ec;
    if (!fs::is_regular_file(entry.status(ec)) || ec)
    {
        return false;
    }
    return entry.path().filename().string().rfind(prefix, 0) == 0;
}

// Calls fn for every entry directly inside dir; nothing when dir is not a
// directory. An entry that cannot be read ends the listing.
template <typename Fn>
void forEachEntry(const std::string& dir, Fn&& fn)
{
    boost::system::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec) || ec)
    {
        return;
    }
    fs::directory_iterator it(dir, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
    {
        fn(*it);
    }
}

// The path in double quotes, with a double quote or ampersand inside it
// preceded by an ampersand, so that odd file names read unambiguously.
std::string quoted(const std::string& path)
{
    std::string out = "\"";
    for (char c : path)
    {
        if (c == '"' || c == '&')
        {
            out += '&';
        }
        out += c;
    }
    return out + "\"";
}

// A failed delete is logged and the caller goes on with the next file.
void deleteLogged(const fs::path& path, bool quote_path)
{
    boost::system::error_code ec;
    fs::remove(path, ec);
    if (ec)
    {
        XE_WARNS() << "Failed to delete cache file " << (quote_path ? quoted(path.string()) : path.string())
                   << ": " << ec.message();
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
    forEachEntry(sCacheDir, [&](const fs::directory_entry& entry) {
        if (isCacheFile(entry))
        {
            boost::system::error_code ec;
            const std::uintmax_t size = fs::file_size(entry.path(), ec);
            if (!ec)
            {
                total += size;
            }
        }
    });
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
    };
    std::vector<Record> records;
    forEachEntry(sCacheDir, [&](const fs::directory_entry& entry) {
        if (!isCacheFile(entry))
        {
            return;
        }
        // Another thread may have just deleted the file: skip it and go on,
        // or the rest of the cache would escape this purge.
        boost::system::error_code ec;
        const std::uintmax_t size = fs::file_size(entry.path(), ec);
        if (ec)
        {
            return;
        }
        const std::time_t time = fs::last_write_time(entry.path(), ec);
        if (ec)
        {
            return;
        }
        records.push_back({time, size, entry.path()});
    });

    // Newest first, so that the running total reaches the limit at the
    // files least recently used.
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b) { return a.mTime > b.mTime; });

    if (mEnableCacheDebugInfo)
    {
        XE_INFOS() << "Purging cache to a maximum of " << mMaxSizeBytes << " bytes";
    }

    std::vector<bool> deleted(records.size(), false);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        total += records[i].mSize;
        if (total > mMaxSizeBytes)
        {
            deleted[i] = true;
            deleteLogged(records[i].mPath, false);
        }
    }

    if (mEnableCacheDebugInfo)
    {
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            XE_INFOS() << (deleted[i] ? "DELETE:" : "KEEP:") << "  " << records[i].mTime << "  "
                       << records[i].mSize << "  " << records[i].mPath.string() << " (" << total << "/"
                       << mMaxSizeBytes << ")";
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
    // Collect first: deleting while the directory is being listed may make
    // the listing skip or repeat entries.
    std::vector<fs::path> files;
    forEachEntry(sCacheDir, [&](const fs::directory_entry& entry) {
        if (isCacheFile(entry))
        {
            files.push_back(entry.path());
        }
    });
    for (const fs::path& path : files)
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
    static const char* const OLD_NAMES[] = {"inv.xesd", "db2.x"};
    const std::string dir = gDirectoryp->getExpandedFilename(Xe_PATH_CACHE, "");
    std::vector<fs::path> files;
    forEachEntry(dir, [&](const fs::directory_entry& entry) {
        boost::system::error_code ec;
        if (!fs::is_regular_file(entry.status(ec)) || ec)
        {
            return;
        }
        // The name only: the location's own path must not select every file.
        const std::string name = entry.path().filename().string();
        for (const char* old : OLD_NAMES)
        {
            if (name.find(old) != std::string::npos)
            {
                files.push_back(entry.path());
                return;
            }
        }
    });
    for (const fs::path& path : files)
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
