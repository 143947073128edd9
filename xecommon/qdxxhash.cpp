#include "qdxxhash.h"

#include <xxhash.h>

#include <bit>
#include <cstring>

#include "xeerror.h"

namespace
{
XXH3_state_t* state(void* p)
{
    return static_cast<XXH3_state_t*>(p);
}

// The 128-bit digest as an id: low half in bytes 0-7, high half in bytes
// 8-15, each least significant byte first.
void toUUID(const XXH128_hash_t& hash, XeUUID& out)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        // Each half stored straight from its register. Left alone, the
        // compiler gathers the halves through the stack into one wide store,
        // and that wide reload stalls on the two narrow stores before it;
        // the empty statement hides the halves' origin from it.
        std::uint64_t low = hash.low64;
        std::uint64_t high = hash.high64;
        asm("" : "+r"(low), "+r"(high));
        std::memcpy(out.mData, &low, 8);
        std::memcpy(out.mData + 8, &high, 8);
    }
    else
    {
        for (int i = 0; i < 8; ++i)
        {
            out.mData[i] = static_cast<unsigned char>(hash.low64 >> (8 * i));
            out.mData[8 + i] = static_cast<unsigned char>(hash.high64 >> (8 * i));
        }
    }
}
} // namespace

QDXXH64::QDXXH64()
{
    init();
}

QDXXH64::~QDXXH64()
{
    XXH3_freeState(state(mState));
}

void QDXXH64::init()
{
    mDigest = 0;
    XXH3_freeState(state(mState));
    mState = XXH3_createState();
    if (mState && XXH3_64bits_reset(state(mState)) != XXH_OK)
    {
        XXH3_freeState(state(mState));
        mState = nullptr;
    }
    if (!mState)
    {
        XE_WARNS() << "Failed to initialize state !";
    }
}

void QDXXH64::update(const void* buffer, std::size_t length)
{
    if (!mState)
    {
        XE_WARNS() << "Cannot update a finalized digest !";
        return;
    }
    XXH3_64bits_update(state(mState), buffer, length);
}

void QDXXH64::update(const std::string& str)
{
    update(str.data(), str.size());
}

void QDXXH64::finalize()
{
    if (!mState)
    {
        XE_WARNS() << "Already finalized !";
        return;
    }
    mDigest = XXH3_64bits_digest(state(mState));
    XXH3_freeState(state(mState));
    mState = nullptr;
}

std::uint64_t QDXXH64::digest() const
{
    return mState ? XXH3_64bits_digest(state(mState)) : mDigest;
}

std::uint64_t QDXXH64::digest(const void* buffer, std::size_t length)
{
    return XXH3_64bits(buffer, length);
}

QDXXH128::QDXXH128()
{
    init();
}

QDXXH128::~QDXXH128()
{
    XXH3_freeState(state(mState));
}

void QDXXH128::init()
{
    XXH3_freeState(state(mState));
    mState = XXH3_createState();
    if (mState && XXH3_128bits_reset(state(mState)) != XXH_OK)
    {
        XXH3_freeState(state(mState));
        mState = nullptr;
    }
    if (!mState)
    {
        XE_WARNS() << "Failed to initialize state !";
    }
}

void QDXXH128::update(const void* buffer, std::size_t length)
{
    if (!mState)
    {
        XE_WARNS() << "Cannot update a finalized digest !";
        return;
    }
    XXH3_128bits_update(state(mState), buffer, length);
}

void QDXXH128::update(const std::string& str)
{
    update(str.data(), str.size());
}

XeUUID QDXXH128::digest()
{
    if (mState)
    {
        toUUID(XXH3_128bits_digest(state(mState)), mDigest);
    }
    return mDigest;
}

XeUUID QDXXH128::digest(const void* buffer, std::size_t length)
{
    XeUUID result;
    digest(result, buffer, length);
    return result;
}

void QDXXH128::digest(XeUUID& result, const std::string& str)
{
    digest(result, str.data(), str.size());
}

void QDXXH128::digest(XeUUID& result, const void* buffer, std::size_t length)
{
    // The hash is complete before the result is written, so the buffer may
    // be the result itself.
    toUUID(XXH3_128bits(buffer, length), result);
}
