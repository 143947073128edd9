#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

class XeSD;

// Compressed structured values: the binary form of one value (no header
// line) in a zlib stream. Older data may carry the 17-byte header
// "<? XeSD/Binary ?>" in front of the binary form; readers skip it.
//
// Every function may run on any thread. None throws.

// Results of unzip_xesd.
enum XeSDUnzipResult : std::int32_t
{
    UNZIP_OK = 0,
    // An allocation failed, zlib ran out of memory, or the decompressed data
    // would exceed UNZIP_MAX_OUTPUT_SIZE.
    UNZIP_MEMORY_ERROR = 1,
    // Not zlib data, a preset dictionary, a stream that ends without its end
    // marker, a negative length, or a stream that holds fewer bytes than
    // promised.
    UNZIP_DATA_ERROR = 3,
    // The decompressed bytes hold no well-formed value.
    UNZIP_PARSE_ERROR = 4,
    // zlib could make no progress, which is what truncated input looks like.
    UNZIP_BUFFER_ERROR = 5,
};

// Decompression stops once the output would pass this many bytes. Inflate can
// expand its input a thousand times over, so without a ceiling a small hostile
// block could take all memory. The largest legitimate blocks (mesh levels of
// detail, navigation meshes) are a small fraction of it.
constexpr std::size_t UNZIP_MAX_OUTPUT_SIZE = std::size_t(128) << 20;

// The parse of decompressed data stops after this many values. Every value is
// a heap object many times the size of its one-byte tag, so the output
// ceiling alone would let an array of one-byte values take gigabytes. Real
// blocks keep their bulk in binary values and hold a few thousand values.
constexpr std::int64_t UNZIP_MAX_VALUES = std::int64_t(UNZIP_MAX_OUTPUT_SIZE / 32);

// The value's binary form compressed at level 9, or an empty string after
// the warning "Failed to compress XeSD block." (and more detail where there
// is some).
std::string zip_xesd(const XeSD& data);

// Decompresses `size` bytes at `in` and parses the binary form (nesting at
// most 96 deep, at most UNZIP_MAX_VALUES values) into `data`, skipping a
// legacy header and the line end that may follow it. Never logs. A failed
// parse leaves `data` Undefined; a failed decompression leaves it untouched.
// Callers treat every result but UNZIP_OK as failure.
XeSDUnzipResult unzip_xesd(XeSD& data, const std::uint8_t* in, std::int32_t size);
// The same for the next `size` bytes of a stream. A stream that ends sooner
// gives UNZIP_DATA_ERROR.
XeSDUnzipResult unzip_xesd(XeSD& data, std::istream& is, std::int32_t size);

// Reads `size` bytes from the stream and inflates them, zlib or gzip wrapper
// alike, without parsing. Returns a buffer from malloc (the caller frees it
// with free) with its length in `outSize` and `valid` set; otherwise returns
// null with `valid` cleared, except that a size of 0 or less and a failed
// input allocation leave `valid` as it was. Data that inflates to nothing
// gives a null buffer with `valid` set and `outSize` 0. Failures to read or
// allocate are logged as warnings; inflate errors only clear `valid`.
std::uint8_t* unzip_xesdNavMesh(bool& valid, std::uint64_t& outSize, std::istream& is,
                                std::int32_t size);

// Skips the legacy binary header: when `size` is at least 18 and the bytes
// begin with the 17 header bytes, returns `in` + 17, takes 17 from `size` and
// stores 18 in `headerSize` (when given). Otherwise changes nothing and
// returns `in`.
const std::uint8_t* stripLegacyBinaryHeader(const std::uint8_t* in, std::uint64_t& size,
                                            std::int32_t* headerSize = nullptr);
