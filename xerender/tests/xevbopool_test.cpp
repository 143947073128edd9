#include "xevbopool.h"

#include "xetestvertexbuffer.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace
{
using Clock = XeDefaultVBOPool::Clock;

Clock::time_point sNow;
Clock::time_point fakeNow()
{
    return sNow;
}

struct Store
{
    std::uint32_t mName = 0;
    std::uint8_t* mMemory = nullptr;
};

class PoolTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        VertexBufferTest::SetUp();
        sNow = Clock::time_point{} + std::chrono::hours(1);
    }

    Store take(XeVBOPool& pool, std::uint32_t size, std::uint32_t target = GL_ARRAY_BUFFER)
    {
        Store store;
        pool.allocate(target, size, store.mName, store.mMemory);
        return store;
    }
    void give(XeVBOPool& pool, std::uint32_t size, const Store& store, std::uint32_t target = GL_ARRAY_BUFFER)
    {
        pool.free(target, size, store.mName, store.mMemory);
    }
};
} // namespace

TEST(VBOPoolSizeClass, RoundsPastTheNextEighthOfThePowerOfTwo)
{
    const struct
    {
        std::uint32_t mSize;
        std::uint32_t mClass;
    } cases[] = {
        {0, 16},     {1, 16},      {16, 32},     {100, 112},   {128, 144},
        {129, 160},  {1000, 1024}, {1024, 1152}, {1025, 1280}, {4096, 4608},
        {65536, 73728},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(XeDefaultVBOPool::sizeClass(c.mSize), c.mClass) << c.mSize;
    }
}

TEST_F(PoolTest, ReturnedStoreIsReusedByItsClassAndCountedOnce)
{
    XeDefaultVBOPool pool(&fakeNow);
    const Store first = take(pool, 1000);
    ASSERT_NE(first.mMemory, nullptr);
    EXPECT_NE(first.mName, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.mMemory) % 16, 0u);
    // The new GL buffer is bound, remembered and sized to the whole class.
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<std::uint32_t>(bound), first.mName);
    EXPECT_EQ(XeVertexBuffer::sGLRenderBuffer, first.mName);
    GLint glSize = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &glSize);
    EXPECT_EQ(glSize, 1024);
    first.mMemory[1023] = 7; // the whole class is usable

    give(pool, 1000, first);
    EXPECT_EQ(pool.getTotalBytes(), 1024u);
    EXPECT_EQ(pool.mReserved, 1024u);

    const Store again = take(pool, 1000);
    EXPECT_EQ(again.mName, first.mName);
    EXPECT_EQ(again.mMemory, first.mMemory);
    EXPECT_EQ(pool.mHits, 1u);
    EXPECT_EQ(pool.getTotalBytes(), 1024u);
    EXPECT_EQ(pool.mReserved, 0u);

    // An index store of the same class does not come from the vertex cache.
    give(pool, 1000, again);
    const Store index = take(pool, 1000, GL_ELEMENT_ARRAY_BUFFER);
    EXPECT_NE(index.mName, first.mName);
    EXPECT_EQ(XeVertexBuffer::sGLRenderIndices, index.mName);

    const Store bigger = take(pool, 1025);
    EXPECT_NE(bigger.mName, first.mName);
    EXPECT_EQ(pool.mMisses, 3u);
    EXPECT_EQ(pool.getTotalBytes(), 1024u + 1024u + 1280u);
    EXPECT_EQ(pool.mDistributed, 2025u);

    give(pool, 1000, index, GL_ELEMENT_ARRAY_BUFFER);
    give(pool, 1025, bigger);
    EXPECT_EQ(pool.mAllocated, 0u);
}

TEST_F(PoolTest, StoresOfOneClassComeBackOldestFirst)
{
    XeDefaultVBOPool pool(&fakeNow);
    const Store a = take(pool, 200);
    const Store b = take(pool, 200);
    give(pool, 200, a);
    sNow += std::chrono::seconds(1);
    give(pool, 200, b);
    EXPECT_EQ(take(pool, 200).mMemory, a.mMemory);
    EXPECT_EQ(take(pool, 200).mMemory, b.mMemory);
    give(pool, 200, a);
    give(pool, 200, b);
}

TEST_F(PoolTest, OldStoreIsEvictedOnlyAtTheNextCleanInterval)
{
    drainDeletionRing(100);
    XeDefaultVBOPool pool(&fakeNow);
    const Store old = take(pool, 1000); // operation 1
    give(pool, 1000, old);              // operation 2
    sNow += std::chrono::seconds(6);

    // Stores given back now are young and stay whatever the count.
    std::uint32_t operations = 2;
    while (operations < XeDefaultVBOPool::CLEAN_INTERVAL - 2)
    {
        const Store young = take(pool, 1);
        give(pool, 1, young);
        operations += 2;
    }
    const Store young = take(pool, 1); // operation 1023
    EXPECT_EQ(pool.mReserved, 1024u);
    EXPECT_EQ(pool.mVBOCache.count(1024), 1u);

    give(pool, 1, young); // operation 1024: the clean comes first
    EXPECT_EQ(pool.mVBOCache.count(1024), 0u);
    EXPECT_EQ(pool.mReserved, 16u);
    EXPECT_EQ(pool.mMissCountDown, 0u);

    // The evicted name waits for a release in a later frame.
    EXPECT_EQ(mGL.countCalls("deleteBuffers"), 1u); // the drain's name 0
    XeImageGL::sFrameCount = 101;
    const std::uint32_t none = 0;
    XeVertexBuffer::deleteBuffers(1, &none);
    ASSERT_EQ(mGL.mDeletedNames.size(), 2u);
    EXPECT_EQ(mGL.mDeletedNames[1], old.mName);

    // Asking again for the class makes a new GL buffer.
    const std::uint32_t misses = pool.mMisses;
    const Store fresh = take(pool, 1000);
    EXPECT_EQ(pool.mMisses, misses + 1);
    give(pool, 1000, fresh);
}

TEST_F(PoolTest, NonPoolingPoolHandsOutExactMemoryWithoutNames)
{
    drainDeletionRing(10);
    XeAppleVBOPool pool;
    Store store = take(pool, 1000);
    EXPECT_EQ(store.mName, 0u);
    ASSERT_NE(store.mMemory, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(store.mMemory) % 16, 0u);
    EXPECT_EQ(pool.getTotalBytes(), 1000u);
    EXPECT_EQ(mGL.countCalls("genBuffers"), 0u);

    store.mName = 4242;
    give(pool, 1000, store);
    EXPECT_EQ(pool.getTotalBytes(), 0u);
    XeImageGL::sFrameCount = 11;
    const std::uint32_t none = 0;
    XeVertexBuffer::deleteBuffers(1, &none);
    EXPECT_EQ(mGL.mDeletedNames, (std::vector<std::uint32_t>{0, 4242}));
}

TEST_F(PoolTest, InitClassChoosesThePoolByHardware)
{
    const struct
    {
        bool mIsApple;
        const char* mLine;
    } cases[] = {{false, "VBO Pooling Enabled"}, {true, "VBO Pooling Disabled"}};
    for (const auto& c : cases)
    {
        gGLManager.mIsApple = c.mIsApple;
        const std::size_t before = count(XeError::LEVEL_INFO, c.mLine);
        XeVertexBuffer::initClass();
        EXPECT_EQ(dynamic_cast<XeAppleVBOPool*>(XeVertexBuffer::getPool()) != nullptr, c.mIsApple);
        EXPECT_EQ(count(XeError::LEVEL_INFO, c.mLine), before + 1);
        EXPECT_EQ(XeVertexBuffer::getPoolTotalBytes(), 0u);
    }
    XeVertexBuffer::cleanupClass();
    EXPECT_EQ(XeVertexBuffer::getPool(), nullptr);
    EXPECT_EQ(XeVertexBuffer::getPoolTotalBytes(), 0u);
}
