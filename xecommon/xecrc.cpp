#include "xecrc.h"

#include <array>
#include <cstdio>
#include <vector>

#include "xeerror.h"
#include "xefile.h"

namespace
{
// The reflected table of the IEEE 802.3 polynomial.
constexpr std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n)
    {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
        {
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = makeTable();
static_assert(kCrcTable[1] == 0x77073096u);
static_assert(kCrcTable[255] == 0x2D02EF8Du);

constexpr std::size_t kFileChunk = 64 * 1024;
} // namespace

void XeCRC::update(const unsigned char* buffer, std::size_t length)
{
    std::uint32_t crc = mCurrent;
    for (std::size_t i = 0; i < length; ++i)
    {
        crc = (crc >> 8) ^ kCrcTable[(crc ^ buffer[i]) & 0xFF];
    }
    mCurrent = crc;
}

void XeCRC::update(const std::string& filename)
{
    if (filename.empty())
    {
        // A caller's mistake, but not one worth ending the program for.
        XE_WARNS() << "No filename specified";
        return;
    }

    std::FILE* fp = XeFile::fopen(filename, "rb");
    if (!fp)
    {
        return;
    }

    long size = -1;
    if (std::fseek(fp, 0, SEEK_END) == 0)
    {
        size = std::ftell(fp);
        std::fseek(fp, 0, SEEK_SET);
    }
    if (size <= 0)
    {
        XeFile::close(fp);
        return;
    }

    // Read in chunks: a whole-file buffer would cap the size at what one
    // allocation (and a 32-bit count) can hold.
    std::vector<unsigned char> chunk(kFileChunk);
    long total = 0;
    while (total < size)
    {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), fp);
        if (got == 0)
        {
            break;
        }
        const std::size_t wanted = static_cast<std::size_t>(size - total);
        const std::size_t used = got < wanted ? got : wanted;
        update(chunk.data(), used);
        total += static_cast<long>(used);
    }
    XeFile::close(fp);

    if (total < size)
    {
        XE_WARNS() << "Short read on " << filename;
    }
}
