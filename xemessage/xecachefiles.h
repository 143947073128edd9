#pragma once

// What the name and experience caches share: their per-user cache files
// (one name per grid, loaded and saved without ever leaving a half written
// or lost file behind) and the freshness rule of the services' replies.

#include <functional>
#include <istream>
#include <ostream>
#include <string>

// "<base>.<ext>" on the production grid, "<base>.<grid>.<ext>" on others.
// Grid ids come from user-added or fetched grid lists, so only letters,
// digits, "-", "_" and "." of the lower-cased id are kept, and runs of dots
// become one: the name can never leave the cache folder.
std::string xe_cache_file_name(const std::string& base, const std::string& ext, const std::string& grid_id,
                               bool production_grid);

// Writes the file through a temporary file in the same folder that replaces
// it only once completely written; false (the old file kept) on failure.
bool xe_save_cache_file(const std::string& path, const std::function<void(std::ostream&)>& writer);

// Hands the open file to the reader. A missing file is false without a log;
// a file the reader refuses is logged and left where it is.
bool xe_load_cache_file(const std::string& path, const std::function<bool(std::istream&)>& reader);

// The seconds of the first directive of a "cache-control" value that begins
// with "max-age" (later ones are never looked at): "max-age", "=" and a
// number, blanks allowed around each part. "0" gives 0; other values count
// from 1 to 2147483646; anything else is false.
bool xe_max_age_from_cache_control(const std::string& cache_control, int& max_age);
