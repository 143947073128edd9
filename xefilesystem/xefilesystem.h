#pragma once

// The cached data of one asset, named by id and type: read from a position,
// write (replacing, in place or appending), seek, size, existence, removal
// and renaming. Each operation opens the asset's cache file (its path comes
// from XeDiskCache::cacheFilePath), does its work and closes it again, so
// objects are cheap values and two objects on one file see each other's
// completed writes. The disk-cache purge may delete a file at any time; later
// operations then see it as missing.
//
// Sizes and positions are signed 32-bit: files of 2 GiB or more are outside
// the design.

#include "xeassettype.h"
#include "xeuuid.h"

#include <cstdint>
#include <string>

class XeFileSystem
{
public:
    // Open modes. Reading, seeking and the size queries do not depend on the
    // mode; any mode but READ_WRITE and APPEND writes like WRITE.
    static constexpr std::int32_t READ = 0x01;       // refreshes the file's time
    static constexpr std::int32_t WRITE = 0x02;      // each write replaces the file
    static constexpr std::int32_t READ_WRITE = 0x03; // writes in place, creating the file
    static constexpr std::int32_t APPEND = 0x06;     // writes at the end

    // Files read more recently than this are not touched again.
    static constexpr std::int64_t ACCESS_TIME_REFRESH_SECONDS = 3600;

    // In READ mode an existing file's time is refreshed, so that the purge
    // keeps files in use.
    XeFileSystem(const XeUUID& file_id, XeAssetType::EType file_type, std::int32_t mode = READ);

    // True when at least one byte was read; getLastBytesRead() tells how
    // many. A missing file reads nothing and changes nothing.
    bool read(std::uint8_t* buffer, std::int32_t bytes);
    std::int32_t getLastBytesRead() const { return mBytesRead; }

    // True when every byte was written; the position moves past them.
    bool write(const std::uint8_t* buffer, std::int32_t bytes);

    // Origin is an absolute position (0 for the start) or -1 for the current
    // position. A target outside the file is clamped to its ends, with a
    // warning, and gives false.
    bool seek(std::int32_t offset, std::int32_t origin = 0);
    std::int32_t tell() const { return mPosition; }

    // The file's size; 0 when it cannot be opened.
    std::int32_t getSize() const;
    bool eof() const;

    // True when the file was deleted.
    bool remove() const;
    // True when the file now has the new id and type.
    bool rename(const XeUUID& new_id, XeAssetType::EType new_type);

    const XeUUID& getID() const { return mFileID; }
    XeAssetType::EType getType() const { return mFileType; }
    std::int32_t getMode() const { return mMode; }

    // An empty file counts as absent.
    static bool exists(const XeUUID& file_id, XeAssetType::EType file_type);
    static std::int32_t sizeOfFile(const XeUUID& file_id, XeAssetType::EType file_type);
    // True when the file was deleted. A failure whose errno equals
    // suppress_error is not logged.
    static bool deleteFile(const XeUUID& file_id, XeAssetType::EType file_type, std::int32_t suppress_error = 0);
    // Replaces the new id's file, if any. True when the rename happened (or
    // there was nothing to do: both names are one file).
    static bool renameFile(const XeUUID& old_file_id, XeAssetType::EType old_file_type,
                           const XeUUID& new_file_id, XeAssetType::EType new_file_type);
    // Sets the file's last write time to now when it is more than an hour
    // old; failures are logged.
    static void updateFileAccessTime(const std::string& file_path);

private:
    XeAssetType::EType mFileType;
    XeUUID mFileID;
    std::int32_t mPosition = 0;
    std::int32_t mMode;
    std::int32_t mBytesRead = 0;
};
