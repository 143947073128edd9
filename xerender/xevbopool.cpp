#include "xevbopool.h"

#include "xegldispatch.h"
#include "xevertexbuffer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <new>

std::uint8_t* xe_allocate_store(std::uint32_t size)
{
    // Rounded up to whole 16-byte units so the 16-byte vector streams can be
    // read to the end of the block.
    const std::size_t bytes = (static_cast<std::size_t>(size) + 15) & ~static_cast<std::size_t>(15);
    return static_cast<std::uint8_t*>(::operator new(std::max<std::size_t>(bytes, 16), std::align_val_t{16},
                                                     std::nothrow));
}

void xe_free_store(std::uint8_t* memory)
{
    if (memory)
    {
        ::operator delete(memory, std::align_val_t{16});
    }
}

std::uint32_t XeDefaultVBOPool::sizeClass(std::uint32_t size)
{
    const std::uint32_t pow2 = XeVertexBuffer::nextPowerOfTwo(size);
    const std::uint32_t block = std::max<std::uint32_t>(16, pow2 / 8);
    return size + block - (size % block);
}

XeDefaultVBOPool::~XeDefaultVBOPool()
{
    for (Cache* cache : {&mVBOCache, &mIBOCache})
    {
        for (auto& [size, entries] : *cache)
        {
            for (Entry& entry : entries)
            {
                xe_free_store(entry.mData);
                XeVertexBuffer::deleteBuffers(1, &entry.mGLName);
            }
        }
        cache->clear();
    }
    mReserved = 0;
}

void XeDefaultVBOPool::allocate(std::uint32_t target, std::uint32_t size, std::uint32_t& name,
                                std::uint8_t*& memory)
{
    const std::uint32_t cls = sizeClass(size);
    mDistributed += size;
    mAllocated += cls;

    Cache& cache = target == GL_ELEMENT_ARRAY_BUFFER ? mIBOCache : mVBOCache;
    auto found = cache.find(cls);
    if (found != cache.end())
    {
        ++mHits;
        mReserved -= cls;
        const Entry& oldest = found->second.back();
        name = oldest.mGLName;
        memory = oldest.mData;
        found->second.pop_back();
        if (found->second.empty())
        {
            cache.erase(found);
        }
    }
    else
    {
        ++mMisses;
        name = XeVertexBuffer::genBuffer();
        xe_gl().bindBuffer(target, name);
        XeVertexBuffer::rememberBound(target, name);
        xe_gl().bufferData(target, cls, nullptr, GL_DYNAMIC_DRAW);
        memory = xe_allocate_store(cls);
    }
    clean();
}

void XeDefaultVBOPool::free(std::uint32_t target, std::uint32_t size, std::uint32_t name, std::uint8_t* memory)
{
    clean();
    const std::uint32_t cls = sizeClass(size);
    mDistributed -= size;
    mAllocated -= cls;
    mReserved += cls;
    Cache& cache = target == GL_ELEMENT_ARRAY_BUFFER ? mIBOCache : mVBOCache;
    cache[cls].push_front(Entry{memory, name, mNow()});
}

void XeDefaultVBOPool::clean()
{
    if (++mMissCountDown < CLEAN_INTERVAL)
    {
        return;
    }
    mMissCountDown = 0;
    const Clock::time_point now = mNow();
    cleanCache(mVBOCache, now);
    cleanCache(mIBOCache, now);
}

void XeDefaultVBOPool::cleanCache(Cache& cache, Clock::time_point now)
{
    const Clock::time_point cutoff = now - MAX_CACHE_AGE;
    for (auto it = cache.begin(); it != cache.end();)
    {
        EntryList& entries = it->second;
        while (!entries.empty() && entries.back().mAge < cutoff)
        {
            Entry& entry = entries.back();
            xe_free_store(entry.mData);
            XeVertexBuffer::deleteBuffers(1, &entry.mGLName);
            mReserved -= it->first;
            entries.pop_back();
        }
        it = entries.empty() ? cache.erase(it) : std::next(it);
    }
}

void XeAppleVBOPool::allocate(std::uint32_t, std::uint32_t size, std::uint32_t&, std::uint8_t*& memory)
{
    mAllocated += size;
    memory = xe_allocate_store(size);
}

void XeAppleVBOPool::free(std::uint32_t, std::uint32_t size, std::uint32_t name, std::uint8_t* memory)
{
    xe_free_store(memory);
    mAllocated -= size;
    if (name)
    {
        XeVertexBuffer::deleteBuffers(1, &name);
    }
}
