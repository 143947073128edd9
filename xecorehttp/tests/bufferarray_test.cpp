#include "bufferarray.h"

#include "bufferarrayptr.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using XeCore::BufferArray;

namespace
{
constexpr std::size_t kBlock = BufferArray::BLOCK_ALLOC_SIZE;

// Bytes 0, 1, 2, ... wrapping at 251 so that block boundaries show.
std::vector<char> pattern(std::size_t len, int start = 0)
{
    std::vector<char> bytes(len);
    for (std::size_t i = 0; i < len; ++i)
    {
        bytes[i] = static_cast<char>((start + i) % 251);
    }
    return bytes;
}

// The used size of each block, in order.
std::vector<std::size_t> blockSizes(const BufferArray& array)
{
    std::vector<std::size_t> sizes;
    const char* start = nullptr;
    const char* end = nullptr;
    for (int block = 0; array.getBlockStartEnd(block, &start, &end); ++block)
    {
        sizes.push_back(static_cast<std::size_t>(end - start));
    }
    return sizes;
}

ArrayPtr makeArray(std::size_t len)
{
    ArrayPtr array(new BufferArray());
    const std::vector<char> bytes = pattern(len);
    EXPECT_EQ(array->append(bytes.data(), len), len);
    return array;
}
} // namespace

TEST(BufferArray, AppendFillsFullBlocksBeforeAddingOne)
{
    const struct
    {
        const char* name;
        std::vector<std::size_t> appends;
        std::vector<std::size_t> blocks;
    } cases[] = {
        {"nothing", {0}, {}},
        {"one full block", {kBlock}, {kBlock}},
        {"one byte more", {kBlock, 1}, {kBlock, 1}},
        {"70000 bytes", {70000}, {kBlock, 70000 - kBlock}},
        {"100 more go into the second block", {70000, 100}, {kBlock, 70100 - kBlock}},
        {"small appends fill the first block", {65000, 1000}, {kBlock, 460}},
        {"three blocks at once", {2 * kBlock + 5}, {kBlock, kBlock, 5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArrayPtr array(new BufferArray());
        std::size_t total = 0;
        for (const std::size_t len : c.appends)
        {
            const std::vector<char> bytes = pattern(len, static_cast<int>(total));
            EXPECT_EQ(array->append(bytes.data(), len), len);
            total += len;
        }
        EXPECT_EQ(array->size(), total);
        EXPECT_EQ(blockSizes(*array), c.blocks);
        std::vector<char> back(total);
        EXPECT_EQ(array->read(0, back.data(), total), total);
        EXPECT_EQ(back, pattern(total));
    }
}

TEST(BufferArray, ReadCopiesWhatLiesAfterThePosition)
{
    ArrayPtr array = makeArray(70000);
    const std::vector<char> all = pattern(70000);
    const struct
    {
        std::size_t pos;
        std::size_t len;
        std::size_t got;
    } cases[] = {
        {kBlock - 10, 30, 30}, // spans the first two blocks
        {0, 100000, 70000},
        {69990, 50, 10},
        {70000, 10, 0},
        {80000, 10, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pos);
        std::vector<char> out(c.len, 'x');
        ASSERT_EQ(array->read(c.pos, out.data(), c.len), c.got);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.got, all.begin() + std::min(c.pos, all.size())));
    }
}

TEST(BufferArray, WriteOverwritesThenExtends)
{
    const struct
    {
        const char* name;
        std::size_t initial;
        std::size_t pos;
        std::size_t len;
        std::size_t written;
        std::size_t size;
    } cases[] = {
        {"at the length appends", 20, 20, 5, 5, 25},
        {"past the length writes nothing", 20, 21, 5, 0, 20},
        {"nothing to write", 20, 3, 0, 0, 20},
        {"overwrites 10 and appends 20", 20, 10, 30, 30, 40},
        {"inside the array", 20, 2, 5, 5, 20},
        {"across a block boundary", 70000, kBlock - 3, 10, 10, 70000},
        {"fills the last block and adds one", kBlock - 4, kBlock - 6, 10, 10, kBlock + 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArrayPtr array = makeArray(c.initial);
        std::vector<char> expected = pattern(c.initial);
        const std::vector<char> data(c.len, 'Z');
        ASSERT_EQ(array->write(c.pos, data.data(), c.len), c.written);
        if (c.written)
        {
            expected.resize(std::max(expected.size(), c.pos + c.len));
            std::fill(expected.begin() + c.pos, expected.begin() + c.pos + c.len, 'Z');
        }
        ASSERT_EQ(array->size(), c.size);
        std::vector<char> back(c.size);
        array->read(0, back.data(), c.size);
        EXPECT_EQ(back, expected);
    }
}

TEST(BufferArray, FindBlockLocatesPositionsAndRefusesTheEnd)
{
    ArrayPtr array = makeArray(70000);
    const struct
    {
        std::size_t pos;
        int block;
        std::size_t offset;
    } cases[] = {{0, 0, 0}, {kBlock - 1, 0, kBlock - 1}, {kBlock, 1, 0}, {69999, 1, 69999 - kBlock}, {70000, -1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pos);
        std::size_t offset = 12345;
        EXPECT_EQ(array->findBlock(c.pos, &offset), c.block);
        if (c.block >= 0)
        {
            EXPECT_EQ(offset, c.offset);
        }
    }
    const char* start = nullptr;
    const char* end = nullptr;
    EXPECT_FALSE(array->getBlockStartEnd(-1, &start, &end));
    EXPECT_FALSE(array->getBlockStartEnd(2, &start, &end));
}
