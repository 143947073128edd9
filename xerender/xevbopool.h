#pragma once

// Where the stores of vertex buffers come from: a GL buffer name and a
// 16-byte aligned client copy. The pooling pool recycles stores by size class
// and keeps returned ones for a few seconds, so geometry rebuilt every frame
// reuses GL buffers instead of creating and deleting them; the plain pool only
// hands out client memory and leaves the GL buffer to the upload.

#include <chrono>
#include <cstdint>
#include <list>
#include <unordered_map>

class XeVBOPool
{
public:
    virtual ~XeVBOPool() = default;

    // target: GL_ARRAY_BUFFER for vertex stores, GL_ELEMENT_ARRAY_BUFFER for
    // index stores. memory is null when the allocation failed.
    virtual void allocate(std::uint32_t target, std::uint32_t size, std::uint32_t& name, std::uint8_t*& memory) = 0;
    // size: the byte count that was asked of allocate.
    virtual void free(std::uint32_t target, std::uint32_t size, std::uint32_t name, std::uint8_t* memory) = 0;
    virtual std::uint64_t getTotalBytes() = 0;
};

class XeDefaultVBOPool : public XeVBOPool
{
public:
    using Clock = std::chrono::steady_clock;
    // The clock the returned stores are stamped and aged with.
    using NowFunction = Clock::time_point (*)();

    explicit XeDefaultVBOPool(NowFunction now = &Clock::now) : mNow(now) {}
    ~XeDefaultVBOPool() override;
    XeDefaultVBOPool(const XeDefaultVBOPool&) = delete;
    XeDefaultVBOPool& operator=(const XeDefaultVBOPool&) = delete;

    void allocate(std::uint32_t target, std::uint32_t size, std::uint32_t& name, std::uint8_t*& memory) override;
    void free(std::uint32_t target, std::uint32_t size, std::uint32_t name, std::uint8_t* memory) override;
    std::uint64_t getTotalBytes() override { return mAllocated + mReserved; }

    // The bytes a request of size takes: size rounded up past the next
    // multiple of an eighth of its power of two (at least 16).
    static std::uint32_t sizeClass(std::uint32_t size);

    // A returned store older than this goes at the next periodic clean.
    static constexpr std::chrono::seconds MAX_CACHE_AGE{5};
    // Pool operations between two cleans.
    static constexpr std::uint32_t CLEAN_INTERVAL = 1024;

    struct Entry
    {
        std::uint8_t* mData;
        std::uint32_t mGLName;
        Clock::time_point mAge;
    };
    // Per size class, newest first.
    using EntryList = std::list<Entry>;
    using Cache = std::unordered_map<std::uint32_t, EntryList>;

    Cache mVBOCache;
    Cache mIBOCache;
    std::uint32_t mMissCountDown = 0;
    std::uint64_t mDistributed = 0;
    std::uint64_t mAllocated = 0;
    std::uint64_t mReserved = 0;
    std::uint32_t mMisses = 0;
    std::uint32_t mHits = 0;

private:
    void clean();
    void cleanCache(Cache& cache, Clock::time_point now);

    NowFunction mNow;
};

class XeAppleVBOPool : public XeVBOPool
{
public:
    XeAppleVBOPool() = default;
    XeAppleVBOPool(const XeAppleVBOPool&) = delete;
    XeAppleVBOPool& operator=(const XeAppleVBOPool&) = delete;

    void allocate(std::uint32_t target, std::uint32_t size, std::uint32_t& name, std::uint8_t*& memory) override;
    void free(std::uint32_t target, std::uint32_t size, std::uint32_t name, std::uint8_t* memory) override;
    std::uint64_t getTotalBytes() override { return mAllocated; }

    std::uint64_t mAllocated = 0;
};

// 16-byte aligned client memory for stores; null when it cannot be had.
std::uint8_t* xe_allocate_store(std::uint32_t size);
void xe_free_store(std::uint8_t* memory);
