#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>

// A 128-bit identifier of agents, objects, assets, items, groups and sessions.
//
// A plain 16-byte value: byte i is the i-th pair of hex digits of the text
// form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx". The null id is all zeros.
class XeUUID
{
public:
    static constexpr std::size_t UUID_BYTES = 16;
    static constexpr std::size_t UUID_STR_LENGTH = 36;

    constexpr XeUUID() = default;
    // Empty text gives the null id; other text is parsed with warnings on.
    explicit XeUUID(const std::string& text);
    // A null pointer or empty text gives the null id.
    explicit XeUUID(const char* text);

    // Parses the 36-character form or the older 35-character one (without the
    // separator between bytes 9 and 10). Separator positions are not checked.
    // On failure the id becomes null and the result is false; `emit` says
    // whether problems are logged. Empty text gives the null id and true.
    bool set(const std::string& text, bool emit = true);
    bool set(const char* text, bool emit = true);

    // True when set() would succeed on non-empty text; never logs.
    static bool validate(const std::string& text);
    // Trims white space, validates and then sets *out; false leaves *out as
    // it was.
    static bool parseUUID(const std::string& text, XeUUID* out);

    // The 36-character lower-case text form.
    void formatTo(std::string& out) const;
    std::string str() const;
    std::string asString() const;

    bool operator==(const XeUUID& rhs) const
    {
        return std::memcmp(mData, rhs.mData, UUID_BYTES) == 0;
    }
    bool operator!=(const XeUUID& rhs) const { return !(*this == rhs); }
    // Unsigned byte-wise order, byte 0 first.
    bool operator<(const XeUUID& rhs) const
    {
        return std::memcmp(mData, rhs.mData, UUID_BYTES) < 0;
    }

    bool isZero() const;
    bool isNonZero() const { return !isZero(); }
    void clear() { std::memset(mData, 0, UUID_BYTES); }

    XeUUID operator^(const XeUUID& rhs) const;

    // result = MD5 of this id's bytes followed by the other id's bytes.
    void combine(const XeUUID& other, XeUUID& result) const;
    // As above, but the null id when this id is null.
    XeUUID combine(const XeUUID& other) const;

    // Replaces this id by a new unique one (thread-safe).
    void generate();
    // This id becomes the 128-bit fast hash of the text's bytes.
    void generate(const std::string& text);
    // A hash of the text, or a new unique id when the text is empty.
    static XeUUID generateNewID(const std::string& text = std::string());

    // 1 and the 6-byte hardware address of a network adapter, or 0 with the
    // buffer untouched when there is none.
    static int getNodeID(unsigned char* node_id);
    // A seed for the per-thread random-number generators.
    static std::uint32_t getRandomSeed();

    // The first 8 bytes XOR the last 8, each little-endian: the hash used
    // for id-keyed unordered containers.
    std::size_t hash() const;
    // Sum of the four little-endian 32-bit words, modulo 2^32.
    std::uint32_t checksum32() const;

    static const XeUUID null;

    unsigned char mData[UUID_BYTES] = {};
};

inline constexpr XeUUID XeUUID::null{};

std::ostream& operator<<(std::ostream& s, const XeUUID& uuid);
// Reads 36 characters (formatted, so skipping white space as the stream
// does) and parses them with warnings on.
std::istream& operator>>(std::istream& s, XeUUID& uuid);

inline std::size_t hash_value(const XeUUID& id)
{
    return id.hash();
}

template <>
struct std::hash<XeUUID>
{
    std::size_t operator()(const XeUUID& id) const noexcept { return id.hash(); }
};
