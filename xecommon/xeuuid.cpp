#include "xeuuid.h"

#include <bit>
#include <cctype>
#include <functional>
#include <mutex>
#include <istream>
#include <ostream>

#include "qdxxhash.h"
#include "xeerror.h"
#include "xemd5.h"
#include "xerand.h"
#include "xestringutil.h"
#include "xeuuid_platform.h"

namespace
{
// Reads the 16 bytes of a 36- or 35-character text into out (may be null to
// only check). Separator positions are skipped unexamined.
bool parseDigits(const std::string& text, bool brokenFormat, unsigned char* out)
{
    std::size_t pos = 0;
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || (i == 10 && !brokenFormat))
        {
            ++pos;
        }
        if (!is_hex_digit(text[pos]) || !is_hex_digit(text[pos + 1]))
        {
            return false;
        }
        const int high = hex_digit_value(text[pos]);
        const int low = hex_digit_value(text[pos + 1]);
        if (out)
        {
            out[i] = static_cast<unsigned char>(high * 16 + low);
        }
        pos += 2;
    }
    return true;
}

std::uint64_t readLE64(const unsigned char* p)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
    {
        value = (value << 8) | p[i];
    }
    return value;
}

// The word whose bytes in memory are the value's, least significant first.
std::uint64_t littleEndianWord(std::uint64_t value)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        return value;
    }
    else
    {
        return __builtin_bswap64(value);
    }
}

std::uint32_t readLE32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The process-wide generator state. Created on first use and never freed, so
// that ids can still be made during static destruction.
struct GeneratorState
{
    // Set up once, outside the mutex: setting up draws random numbers, and a
    // thread's first draw seeds its generator through the clock reader, which
    // takes the mutex. The mutex is then never taken twice by one thread.
    std::once_flag initialized;
    std::mutex mutex;
    unsigned char nodeId[6] = {};
    std::uint64_t lastTime = 0;
    std::uint16_t clockSeq = 0;

    // Clock reader.
    std::uint64_t lastRawTime = 0;
    std::uint32_t ticksThisClock = 0;
    bool clockInitialized = false;
};

GeneratorState& generatorState()
{
    static GeneratorState* state = new GeneratorState;
    return *state;
}

// 100 ns units since the start of the Gregorian calendar (1582-10-15).
std::uint64_t rawClockReading()
{
    return xe_uuid_system_time_1601() + 5748192000000000ull;
}

// A time stamp that differs from every earlier one: one clock value yields at
// most 1025 stamps, after which we wait for the clock to move. Called with
// the generator mutex held.
std::uint64_t readClock(GeneratorState& st)
{
    std::uint64_t reading = rawClockReading();
    if (!st.clockInitialized)
    {
        st.lastRawTime = reading;
        st.ticksThisClock = 1024;
        st.clockInitialized = true;
    }
    while (reading == st.lastRawTime)
    {
        if (st.ticksThisClock < 1024)
        {
            ++st.ticksThisClock;
            return reading + st.ticksThisClock;
        }
        reading = rawClockReading();
    }
    st.ticksThisClock = 0;
    st.lastRawTime = reading;
    return reading;
}

void initGenerator(GeneratorState& st)
{
    if (!XeUUID::getNodeID(st.nodeId))
    {
        // No adapter: a random node id with the multicast bit set, so that it
        // can never collide with a real hardware address.
        for (auto& b : st.nodeId)
        {
            b = static_cast<unsigned char>(rand_int() & 0xFF);
        }
        st.nodeId[0] |= 0x80;
    }
    const auto clockSeq = static_cast<std::uint16_t>(rand_int(65536));
    std::lock_guard<std::mutex> lock(st.mutex);
    st.lastTime = readClock(st);
    st.clockSeq = clockSeq;
}
} // namespace

XeUUID::XeUUID(const std::string& text)
{
    if (!text.empty())
    {
        set(text, true);
    }
}

XeUUID::XeUUID(const char* text)
{
    if (text && *text)
    {
        set(std::string(text), true);
    }
}

bool XeUUID::set(const char* text, bool emit)
{
    return set(text ? std::string(text) : std::string(), emit);
}

bool XeUUID::set(const std::string& text, bool emit)
{
    if (text.empty())
    {
        clear();
        return true;
    }
    bool brokenFormat = false;
    if (text.size() == 35)
    {
        brokenFormat = true;
        if (emit)
        {
            XE_WARNS() << "Warning! Using broken UUID string format";
        }
    }
    else if (text.size() != UUID_STR_LENGTH)
    {
        if (emit)
        {
            XE_WARNS() << "Bad UUID string: " << text;
        }
        clear();
        return false;
    }
    if (!parseDigits(text, brokenFormat, mData))
    {
        if (emit)
        {
            XE_WARNS() << "Invalid UUID string character";
        }
        clear();
        return false;
    }
    return true;
}

bool XeUUID::validate(const std::string& text)
{
    if (text.size() != 35 && text.size() != UUID_STR_LENGTH)
    {
        return false;
    }
    return parseDigits(text, text.size() == 35, nullptr);
}

bool XeUUID::parseUUID(const std::string& text, XeUUID* out)
{
    if (text.empty() || !out)
    {
        return false;
    }
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
    {
        ++first;
    }
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
    {
        --last;
    }
    const std::string trimmed = text.substr(first, last - first);
    if (!validate(trimmed))
    {
        return false;
    }
    out->set(trimmed, true);
    return true;
}

namespace
{
// Writes the 36-character text form; a table lookup per byte instead of a
// formatted print, since ids are formatted for every message and record.
void formatUUID(const unsigned char* data, char* text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < XeUUID::UUID_BYTES; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
        {
            *text++ = '-';
        }
        *text++ = kHex[data[i] >> 4];
        *text++ = kHex[data[i] & 0x0F];
    }
}
} // namespace

void XeUUID::formatTo(std::string& out) const
{
    char buffer[UUID_STR_LENGTH];
    formatUUID(mData, buffer);
    out.assign(buffer, UUID_STR_LENGTH);
}

std::string XeUUID::str() const
{
    char buffer[UUID_STR_LENGTH];
    formatUUID(mData, buffer);
    return std::string(buffer, UUID_STR_LENGTH);
}

std::string XeUUID::asString() const
{
    return str();
}

bool XeUUID::isZero() const
{
    return readLE64(mData) == 0 && readLE64(mData + 8) == 0;
}

XeUUID XeUUID::operator^(const XeUUID& rhs) const
{
    XeUUID result;
    for (std::size_t i = 0; i < UUID_BYTES; ++i)
    {
        result.mData[i] = mData[i] ^ rhs.mData[i];
    }
    return result;
}

void XeUUID::combine(const XeUUID& other, XeUUID& result) const
{
    XeMD5 md5;
    md5.update(mData, UUID_BYTES);
    md5.update(other.mData, UUID_BYTES);
    md5.finalize();
    // Both inputs are consumed before the result is written, so the result
    // may be either of them.
    md5.raw_digest(result.mData);
}

XeUUID XeUUID::combine(const XeUUID& other) const
{
    XeUUID result;
    if (isNonZero())
    {
        combine(other, result);
    }
    return result;
}

void XeUUID::generate()
{
    GeneratorState& st = generatorState();
    std::uint64_t t;
    std::uint16_t clockSeq;
    std::call_once(st.initialized, initGenerator, std::ref(st));
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        t = readClock(st);
        if (t <= st.lastTime)
        {
            st.clockSeq = static_cast<std::uint16_t>((st.clockSeq + 1) & 0x3FFF);
            if (st.clockSeq == 0)
            {
                st.clockSeq = 1;
            }
        }
        st.lastTime = t;
        clockSeq = st.clockSeq;
    }
    // The time-based layout, bytes 0-15: time bits 24-31, 16-23, 8-15, 0-7,
    // 40-47, 32-39, 56-63 with the version bit, 48-55; the clock sequence
    // high byte first; the node id. Built as two whole words rather than
    // byte by byte, so that the hash can read them back straight away.
    const std::uint64_t time = (t >> 24 & 0xFF) | (t >> 16 & 0xFF) << 8 | (t >> 8 & 0xFF) << 16 |
                               (t & 0xFF) << 24 | (t >> 40 & 0xFF) << 32 | (t >> 32 & 0xFF) << 40 |
                               ((t >> 56 | 0x10) & 0xFF) << 48 | (t >> 48 & 0xFF) << 56;
    std::uint64_t node = static_cast<std::uint64_t>(clockSeq >> 8) | static_cast<std::uint64_t>(clockSeq & 0xFF) << 8;
    for (int i = 0; i < 6; ++i)
    {
        // The node id never changes once the generator is initialised.
        node |= static_cast<std::uint64_t>(st.nodeId[i]) << (16 + 8 * i);
    }
    const std::uint64_t layout[2] = {littleEndianWord(time), littleEndianWord(node)};
    static_assert(sizeof(layout) == UUID_BYTES);
    // Scramble the time-based layout so that ids carry no readable clock.
    QDXXH128::digest(*this, layout, UUID_BYTES);
}

void XeUUID::generate(const std::string& text)
{
    QDXXH128::digest(*this, text);
}

XeUUID XeUUID::generateNewID(const std::string& text)
{
    XeUUID id;
    if (text.empty())
    {
        id.generate();
    }
    else
    {
        id.generate(text);
    }
    return id;
}

int XeUUID::getNodeID(unsigned char* node_id)
{
    return xe_uuid_node_id(node_id);
}

std::uint32_t XeUUID::getRandomSeed()
{
    // A local buffer: seeding may happen on several threads at once.
    unsigned char seed[16] = {};
    getNodeID(seed);
    const std::uint32_t pid = xe_uuid_process_id();
    seed[6] = static_cast<unsigned char>(pid >> 8);
    seed[7] = static_cast<unsigned char>(pid);

    // The clock reader hands out a distinct stamp per call, so that threads
    // seeding in the same clock tick still get different seeds.
    std::uint64_t t;
    {
        GeneratorState& st = generatorState();
        std::lock_guard<std::mutex> lock(st.mutex);
        t = readClock(st);
    }
    const auto high = static_cast<std::uint32_t>(t >> 32);
    const auto low = static_cast<std::uint32_t>(t);
    for (int i = 0; i < 4; ++i)
    {
        seed[8 + i] = static_cast<unsigned char>(high >> (8 * i));
        seed[12 + i] = static_cast<unsigned char>(low >> (8 * i));
    }
    const std::uint64_t digest = QDXXH64::digest(seed, sizeof(seed));
    return static_cast<std::uint32_t>(digest) ^ static_cast<std::uint32_t>(digest >> 32);
}

std::size_t XeUUID::hash() const
{
    return static_cast<std::size_t>(readLE64(mData) ^ readLE64(mData + 8));
}

std::uint32_t XeUUID::checksum32() const
{
    return readLE32(mData) + readLE32(mData + 4) + readLE32(mData + 8) + readLE32(mData + 12);
}

std::ostream& operator<<(std::ostream& s, const XeUUID& uuid)
{
    return s << uuid.str();
}

std::istream& operator>>(std::istream& s, XeUUID& uuid)
{
    std::string text;
    text.reserve(XeUUID::UUID_STR_LENGTH);
    char c;
    for (std::size_t i = 0; i < XeUUID::UUID_STR_LENGTH && (s >> c); ++i)
    {
        text += c;
    }
    uuid.set(text, true);
    return s;
}
