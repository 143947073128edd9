#include "xesdzip.h"

#include "xeerror.h"
#include "xememorystream.h"
#include "xesd.h"
#include "xesdbinaryformatter.h"
#include "xesdbinaryparser.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

namespace
{
constexpr int ZIP_LEVEL = 9;
constexpr std::size_t ZIP_CHUNK = 65536;
constexpr std::size_t UNZIP_CHUNK = 524288;
constexpr std::size_t NAVMESH_CHUNK = 16384;
constexpr std::int32_t UNZIP_DEPTH_LIMIT = 96;
// 15 window bits plus 32: zlib and gzip wrappers are told apart by their
// first bytes.
constexpr int NAVMESH_WINDOW_BITS = 47;

constexpr char LEGACY_HEADER[] = "<? XeSD/Binary ?>";
constexpr std::size_t LEGACY_HEADER_LENGTH = sizeof(LEGACY_HEADER) - 1;
// What the header occupied counting the new line older writers put after it.
constexpr std::int32_t LEGACY_HEADER_SIZE = 18;

// Input streams are read in pieces of this size, so that a length promised by
// the sender only costs memory once the bytes have actually arrived.
constexpr std::size_t READ_PIECE = std::size_t(1) << 20;

// Ends the zlib stream however the function using it returns.
class ZStream
{
public:
    explicit ZStream(bool deflating) : mDeflating(deflating) {}
    ~ZStream()
    {
        if (mStarted)
        {
            if (mDeflating)
            {
                deflateEnd(&mStream);
            }
            else
            {
                inflateEnd(&mStream);
            }
        }
    }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;

    // The result of the zlib initialisation; the stream is ended later only
    // when it succeeded.
    int started(int result)
    {
        mStarted = result == Z_OK;
        return result;
    }

    z_stream* operator->() { return &mStream; }
    z_stream* get() { return &mStream; }

private:
    z_stream mStream{};
    bool mDeflating;
    bool mStarted = false;
};

// The output area of unzip_xesd, made on a thread's first call and kept for
// its later ones; it goes away with the thread.
Bytef* threadUnzipBuffer()
{
    thread_local std::unique_ptr<Bytef[]> buffer;
    if (!buffer)
    {
        buffer.reset(new (std::nothrow) Bytef[UNZIP_CHUNK]);
    }
    return buffer.get();
}

enum class ReadResult
{
    Complete,
    Short,
    NoMemory,
};

ReadResult readBytes(std::istream& is, std::size_t count, std::vector<std::uint8_t>& out)
{
    out.clear();
    while (out.size() < count)
    {
        const std::size_t have = out.size();
        const std::size_t piece = std::min(count - have, READ_PIECE);
        try
        {
            out.resize(have + piece);
        }
        catch (const std::bad_alloc&)
        {
            return ReadResult::NoMemory;
        }
        is.read(reinterpret_cast<char*>(out.data() + have), static_cast<std::streamsize>(piece));
        if (static_cast<std::size_t>(is.gcount()) != piece)
        {
            out.resize(have + static_cast<std::size_t>(is.gcount()));
            return ReadResult::Short;
        }
    }
    return ReadResult::Complete;
}

void warnZipFailure()
{
    XE_WARNS() << "Failed to compress XeSD block.";
}

// The result code of a zlib failure while inflating.
XeSDUnzipResult inflateFailure(int zresult)
{
    switch (zresult)
    {
    case Z_MEM_ERROR:
        return UNZIP_MEMORY_ERROR;
    case Z_NEED_DICT:
    case Z_DATA_ERROR:
        return UNZIP_DATA_ERROR;
    default:
        return UNZIP_BUFFER_ERROR;
    }
}

XeSDUnzipResult parseUnzipped(XeSD& data, const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t size = bytes.size();
    std::int32_t headerSize = 0;
    const std::uint8_t* start = stripLegacyBinaryHeader(bytes.data(), size, &headerSize);
    // Older writers ended the header with a line end, which is no tag.
    if (headerSize != 0 && size > 0 && *start == '\n')
    {
        ++start;
        --size;
    }
    // The output ceiling keeps the size well inside the stream's range.
    XeMemoryStream stream(start, static_cast<std::int32_t>(size));
    XeSDBinaryParser parser;
    parser.limitValues(UNZIP_MAX_VALUES);
    const std::int32_t parsed =
        parser.parse(stream, data, static_cast<std::int64_t>(size), UNZIP_DEPTH_LIMIT);
    // Malformed data (a negative count) fails as surely as an empty parse.
    return parsed > 0 ? UNZIP_OK : UNZIP_PARSE_ERROR;
}
} // namespace

static_assert(UNZIP_MAX_OUTPUT_SIZE <= std::size_t(std::numeric_limits<std::int32_t>::max()),
              "decompressed values are read through a 32-bit memory stream");

std::string zip_xesd(const XeSD& data)
{
    std::ostringstream ostr;
    XeSDBinaryFormatter formatter;
    formatter.format(data, ostr, 0);
    const std::string source = std::move(ostr).str();
    if (source.size() > std::numeric_limits<uInt>::max())
    {
        // zlib takes its input length as a 32-bit count.
        warnZipFailure();
        return std::string();
    }

    ZStream zs(true);
    std::unique_ptr<Bytef[]> chunk(new (std::nothrow) Bytef[ZIP_CHUNK]);
    if (!chunk || zs.started(deflateInit(zs.get(), ZIP_LEVEL)) != Z_OK)
    {
        warnZipFailure();
        return std::string();
    }
    zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.data()));
    zs->avail_in = static_cast<uInt>(source.size());

    std::string out;
    int result = Z_OK;
    do
    {
        zs->next_out = chunk.get();
        zs->avail_out = ZIP_CHUNK;
        result = deflate(zs.get(), Z_FINISH);
        const std::size_t have = ZIP_CHUNK - zs->avail_out;
        if ((result != Z_OK && result != Z_STREAM_END) || have == 0)
        {
            warnZipFailure();
            return std::string();
        }
        try
        {
            out.append(reinterpret_cast<const char*>(chunk.get()), have);
        }
        catch (const std::bad_alloc&)
        {
            XE_WARNS() << "Failed to compress XeSD block: can't reallocate memory, current size: "
                       << out.size() << " bytes; requested " << out.size() + have << " bytes.";
            return std::string();
        }
    } while (result == Z_OK);
    return out;
}

XeSDUnzipResult unzip_xesd(XeSD& data, const std::uint8_t* in, std::int32_t size)
{
    if (size < 0 || (size > 0 && !in))
    {
        return UNZIP_DATA_ERROR;
    }
    Bytef* chunk = threadUnzipBuffer();
    if (!chunk)
    {
        return UNZIP_MEMORY_ERROR;
    }
    ZStream zs(false);
    const int init = zs.started(inflateInit(zs.get()));
    if (init != Z_OK)
    {
        return inflateFailure(init);
    }
    zs->next_in = const_cast<Bytef*>(in);
    zs->avail_in = static_cast<uInt>(size);

    std::vector<std::uint8_t> out;
    int result = Z_OK;
    do
    {
        zs->next_out = chunk;
        zs->avail_out = UNZIP_CHUNK;
        result = inflate(zs.get(), Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
        {
            return inflateFailure(result);
        }
        const std::size_t have = UNZIP_CHUNK - zs->avail_out;
        if (have > UNZIP_MAX_OUTPUT_SIZE - out.size())
        {
            return UNZIP_MEMORY_ERROR;
        }
        try
        {
            out.insert(out.end(), chunk, chunk + have);
        }
        catch (const std::bad_alloc&)
        {
            return UNZIP_MEMORY_ERROR;
        }
    } while (result == Z_OK);

    return parseUnzipped(data, out);
}

XeSDUnzipResult unzip_xesd(XeSD& data, std::istream& is, std::int32_t size)
{
    if (size < 0)
    {
        return UNZIP_DATA_ERROR;
    }
    std::vector<std::uint8_t> in;
    switch (readBytes(is, static_cast<std::size_t>(size), in))
    {
    case ReadResult::NoMemory:
        return UNZIP_MEMORY_ERROR;
    case ReadResult::Short:
        return UNZIP_DATA_ERROR;
    case ReadResult::Complete:
        break;
    }
    return unzip_xesd(data, in.data(), size);
}

std::uint8_t* unzip_xesdNavMesh(bool& valid, std::uint64_t& outSize, std::istream& is,
                                std::int32_t size)
{
    if (size <= 0)
    {
        XE_WARNS() << "No data to unzip.";
        return nullptr;
    }
    std::vector<std::uint8_t> in;
    switch (readBytes(is, static_cast<std::size_t>(size), in))
    {
    case ReadResult::NoMemory:
        XE_WARNS() << "Memory allocation failure.";
        return nullptr;
    case ReadResult::Short:
        XE_WARNS() << "Failed to read XeSD NavMesh block: got " << in.size() << " of " << size
                   << " bytes.";
        valid = false;
        return nullptr;
    case ReadResult::Complete:
        break;
    }

    ZStream zs(false);
    if (zs.started(inflateInit2(zs.get(), NAVMESH_WINDOW_BITS)) != Z_OK)
    {
        valid = false;
        return nullptr;
    }
    zs->next_in = in.data();
    zs->avail_in = static_cast<uInt>(in.size());

    Bytef chunk[NAVMESH_CHUNK];
    std::uint8_t* out = nullptr;
    std::size_t outLength = 0;
    std::size_t capacity = 0;
    int result = Z_OK;
    do
    {
        zs->next_out = chunk;
        zs->avail_out = NAVMESH_CHUNK;
        result = inflate(zs.get(), Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR || result == Z_NEED_DICT || result == Z_DATA_ERROR ||
            result == Z_MEM_ERROR)
        {
            std::free(out);
            valid = false;
            return nullptr;
        }
        const std::size_t have = NAVMESH_CHUNK - zs->avail_out;
        if (have == 0)
        {
            continue;
        }
        if (have > UNZIP_MAX_OUTPUT_SIZE - outLength)
        {
            XE_WARNS() << "Failed to unzip XeSD NavMesh block: more than " << UNZIP_MAX_OUTPUT_SIZE
                       << " bytes decompressed from " << size << " bytes.";
            std::free(out);
            valid = false;
            return nullptr;
        }
        if (outLength + have > capacity)
        {
            // Doubling keeps the copying linear where realloc has to move
            // the block.
            const std::size_t wanted =
                std::min(std::max(outLength + have, 2 * capacity), UNZIP_MAX_OUTPUT_SIZE);
            auto* grown = static_cast<std::uint8_t*>(std::realloc(out, wanted));
            if (!grown)
            {
                XE_WARNS()
                    << "Failed to unzip XeSD NavMesh block: can't reallocate memory, current size: "
                    << outLength << " bytes; requested " << wanted << " bytes; total syze: ." << size
                    << " bytes.";
                std::free(out);
                valid = false;
                return nullptr;
            }
            out = grown;
            capacity = wanted;
        }
        std::memcpy(out + outLength, chunk, have);
        outLength += have;
    } while (result == Z_OK);

    if (result != Z_STREAM_END)
    {
        std::free(out);
        valid = false;
        return nullptr;
    }
    if (outLength < capacity)
    {
        // Hand back no more than the caller was told about; keep the larger
        // block if the shrink fails.
        if (auto* exact = static_cast<std::uint8_t*>(std::realloc(out, outLength)))
        {
            out = exact;
        }
    }
    outSize = outLength;
    valid = true;
    return out;
}

const std::uint8_t* stripLegacyBinaryHeader(const std::uint8_t* in, std::uint64_t& size,
                                            std::int32_t* headerSize)
{
    if (in && size >= std::uint64_t(LEGACY_HEADER_SIZE) &&
        std::memcmp(in, LEGACY_HEADER, LEGACY_HEADER_LENGTH) == 0)
    {
        size -= LEGACY_HEADER_LENGTH;
        if (headerSize)
        {
            *headerSize = LEGACY_HEADER_SIZE;
        }
        return in + LEGACY_HEADER_LENGTH;
    }
    return in;
}
