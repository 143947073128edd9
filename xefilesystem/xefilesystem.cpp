#include "xefilesystem.h"

#include "xediskcache.h"
#include "xedir.h"
#include "xeerror.h"
#include "xefile.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstring>
#include <climits>
#include <ctime>

namespace fs = boost::filesystem;

namespace
{
std::string errorText(int errn)
{
    return std::error_code(errn, std::generic_category()).message();
}

// The size of an open input stream, or -1.
std::int64_t streamSize(std::ifstream& file)
{
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    return file ? static_cast<std::int64_t>(size) : -1;
}
} // namespace

XeFileSystem::XeFileSystem(const XeUUID& file_id, XeAssetType::EType file_type, std::int32_t mode)
    : mFileType(file_type), mFileID(file_id), mMode(mode)
{
    if (mode == READ)
    {
        const std::string path = XeDiskCache::cacheFilePath(mFileID, mFileType);
        if (gDirectoryp ? gDirectoryp->fileExists(path) : XeFile::isfile(path))
        {
            updateFileAccessTime(path);
        }
    }
}

bool XeFileSystem::read(std::uint8_t* buffer, std::int32_t bytes)
{
    if (!buffer || bytes <= 0)
    {
        // Nothing can be read into nothing; the count says so.
        mBytesRead = 0;
        return false;
    }
    xeifstream file(XeDiskCache::cacheFilePath(mFileID, mFileType), std::ios::binary);
    if (!file.is_open())
    {
        return false;
    }
    file.seekg(mPosition, std::ios::beg);
    file.read(reinterpret_cast<char*>(buffer), bytes);
    mBytesRead = file ? bytes : static_cast<std::int32_t>(file.gcount());
    file.close();
    mPosition += mBytesRead;
    return mBytesRead != 0;
}

bool XeFileSystem::write(const std::uint8_t* buffer, std::int32_t bytes)
{
    if (bytes < 0 || (!buffer && bytes > 0))
    {
        return false;
    }
    if (mMode != APPEND && static_cast<std::int64_t>(mPosition) + bytes > INT32_MAX)
    {
        XE_WARNS() << "Cache file would grow past 2 GiB; write refused";
        return false;
    }
    const std::string path = XeDiskCache::cacheFilePath(mFileID, mFileType);
    const auto* data = reinterpret_cast<const char*>(buffer);

    xeofstream file;
    if (mMode == APPEND)
    {
        file.open(path, std::ios::app | std::ios::binary);
    }
    else if (mMode == READ_WRITE)
    {
        // In place, without truncating; a missing file is created. Either way
        // the bytes land at the position, so that a series of writes builds
        // the file the same way whether or not it existed.
        file.open(path, std::ios::in | std::ios::out | std::ios::binary);
        if (!file.is_open())
        {
            file.clear();
            file.open(path, std::ios::out | std::ios::binary);
        }
    }
    else
    {
        file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    }
    if (!file.is_open())
    {
        return false;
    }
    if (mMode == READ_WRITE)
    {
        file.seekp(mPosition, std::ios::beg);
    }
    file.write(data, bytes);
    // An append lands at the end, wherever the position was.
    const std::streamoff end = mMode == APPEND ? std::streamoff(file.tellp()) : mPosition + bytes;
    file.close();
    if (file.fail())
    {
        // The caller must not take a short or failed write for stored data.
        return false;
    }
    mPosition = static_cast<std::int32_t>(end);
    return true;
}

bool XeFileSystem::seek(std::int32_t offset, std::int32_t origin)
{
    if (origin == -1)
    {
        origin = mPosition;
    }
    const std::int64_t target = static_cast<std::int64_t>(origin) + offset;
    const std::int32_t size = getSize();
    if (target > size)
    {
        XE_WARNS() << "Attempt to seek past end of file";
        mPosition = size;
        return false;
    }
    if (target < 0)
    {
        XE_WARNS() << "Attempt to seek past beginning of file";
        mPosition = 0;
        return false;
    }
    mPosition = static_cast<std::int32_t>(target);
    return true;
}

std::int32_t XeFileSystem::getSize() const
{
    return sizeOfFile(mFileID, mFileType);
}

bool XeFileSystem::eof() const
{
    return mPosition >= getSize();
}

bool XeFileSystem::remove() const
{
    return deleteFile(mFileID, mFileType);
}

bool XeFileSystem::rename(const XeUUID& new_id, XeAssetType::EType new_type)
{
    if (!renameFile(mFileID, mFileType, new_id, new_type))
    {
        return false;
    }
    mFileID = new_id;
    mFileType = new_type;
    return true;
}

bool XeFileSystem::exists(const XeUUID& file_id, XeAssetType::EType file_type)
{
    return sizeOfFile(file_id, file_type) > 0;
}

std::int32_t XeFileSystem::sizeOfFile(const XeUUID& file_id, XeAssetType::EType file_type)
{
    xeifstream file(XeDiskCache::cacheFilePath(file_id, file_type), std::ios::binary);
    if (!file.is_open())
    {
        return 0;
    }
    const std::int64_t size = streamSize(file);
    return size < 0 ? 0 : static_cast<std::int32_t>(size);
}

bool XeFileSystem::deleteFile(const XeUUID& file_id, XeAssetType::EType file_type, std::int32_t suppress_error)
{
    return XeFile::remove(XeDiskCache::cacheFilePath(file_id, file_type), suppress_error) == 0;
}

bool XeFileSystem::renameFile(const XeUUID& old_file_id, XeAssetType::EType old_file_type,
                              const XeUUID& new_file_id, XeAssetType::EType new_file_type)
{
    const std::string old_path = XeDiskCache::cacheFilePath(old_file_id, old_file_type);
    const std::string new_path = XeDiskCache::cacheFilePath(new_file_id, new_file_type);
    if (old_path == new_path)
    {
        // Types take no part in the name: the file already has its new name,
        // and deleting the "target" would delete the file itself.
        return true;
    }
    // A POSIX rename replaces an existing target in one step, so the target
    // is not deleted beforehand: if the source is missing, the target stays.
    if (XeFile::rename(old_path, new_path) != 0)
    {
        const int errn = errno;
        XE_WARNS() << "Failed to rename " << old_file_id << " to " << new_file_id << " reason: " << errorText(errn);
        return false;
    }
    return true;
}

void XeFileSystem::updateFileAccessTime(const std::string& file_path)
{
    const std::time_t now = std::time(nullptr);
    boost::system::error_code ec;
    const std::time_t last_write = fs::last_write_time(file_path, ec);
    if (ec)
    {
        XE_WARNS() << "Failed to read last write time for cache file " << file_path << ": " << ec.message();
        return;
    }
    if (static_cast<std::int64_t>(now) - static_cast<std::int64_t>(last_write) > ACCESS_TIME_REFRESH_SECONDS)
    {
        fs::last_write_time(file_path, now, ec);
        if (ec)
        {
            XE_WARNS() << "Failed to update last write time for cache file " << file_path << ": "
                       << ec.message();
        }
    }
}
