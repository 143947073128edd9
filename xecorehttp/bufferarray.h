#pragma once

// A growable byte sequence held in fixed-size blocks, so that appending a
// large body never moves bytes already stored. Shared between threads by
// reference count; used by one thread at a time.

#include "refcounted.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace XeCore
{
class BufferArray : public XeCoreInt::RefCounted
{
public:
    // Capacity of every block.
    static constexpr std::size_t BLOCK_ALLOC_SIZE = 65540;

    BufferArray() = default;

    // Adds bytes at the end; returns how many were added, short only when a
    // block could not be allocated.
    std::size_t append(const void* src, std::size_t len);
    // Copies up to len bytes from pos on; never changes the array.
    std::size_t read(std::size_t pos, void* dst, std::size_t len) const;
    // Overwrites from pos on and extends the array past its end; a write
    // exactly at the length appends, one past it writes nothing.
    std::size_t write(std::size_t pos, const void* src, std::size_t len);
    std::size_t size() const { return mLen; }

    // The block holding pos and the offset within it, or -1 at or past the
    // length.
    int findBlock(std::size_t pos, std::size_t* offset) const;
    // The block's data start and the end of its used part; false for an
    // index outside the blocks.
    bool getBlockStartEnd(int block, const char** start, const char** end) const;

protected:
    ~BufferArray() override;

private:
    struct Block
    {
        std::size_t mUsed = 0;
        std::size_t mAlloced = BLOCK_ALLOC_SIZE;
        char mData[BLOCK_ALLOC_SIZE] = {};
    };

    // Fills the free room of the last block; returns the bytes taken.
    std::size_t fillLastBlock(const char* src, std::size_t len);

    std::vector<Block*> mBlocks;
    std::size_t mLen = 0;
};
} // namespace XeCore
