#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "xeuuid.h"

// Incremental and one-shot XXH3 digests (seed 0, default secret).

class QDXXH64
{
public:
    QDXXH64();
    ~QDXXH64();
    QDXXH64(const QDXXH64&) = delete;
    QDXXH64& operator=(const QDXXH64&) = delete;

    // Starts a fresh digest (drops any previous state).
    void init();
    void update(const void* buffer, std::size_t length);
    void update(const std::string& str);
    // Stores the digest and frees the state; later updates are refused.
    void finalize();
    // The current digest while the state lives (it stays usable), else the
    // digest stored by finalize().
    std::uint64_t digest() const;

    static std::uint64_t digest(const void* buffer, std::size_t length);

private:
    void* mState = nullptr;
    std::uint64_t mDigest = 0;
};

class QDXXH128
{
public:
    QDXXH128();
    ~QDXXH128();
    QDXXH128(const QDXXH128&) = delete;
    QDXXH128& operator=(const QDXXH128&) = delete;

    void init();
    void update(const void* buffer, std::size_t length);
    void update(const std::string& str);

    // The digest of everything fed so far as an id (low half in bytes 0-7,
    // high half in bytes 8-15, each least significant byte first). The state
    // stays usable.
    XeUUID digest();

    static XeUUID digest(const void* buffer, std::size_t length);
    static void digest(XeUUID& result, const std::string& str);
    // `buffer` may be result.mData itself.
    static void digest(XeUUID& result, const void* buffer, std::size_t length);

private:
    void* mState = nullptr;
    XeUUID mDigest;
};
