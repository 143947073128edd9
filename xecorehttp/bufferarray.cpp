#include "bufferarray.h"

#include "xecallstacks.h"
#include "xeerror.h"
#include "xememory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace XeCore
{
BufferArray::~BufferArray()
{
    for (Block* block : mBlocks)
    {
        block->mUsed = 0;
        block->mAlloced = 0;
        delete block;
    }
    mBlocks.clear();
}

std::size_t BufferArray::fillLastBlock(const char* src, std::size_t len)
{
    if (mBlocks.empty() || len == 0)
    {
        return 0;
    }
    Block& last = *mBlocks.back();
    const std::size_t taken = std::min(last.mAlloced - last.mUsed, len);
    if (taken == 0)
    {
        return 0;
    }
    std::memcpy(last.mData + last.mUsed, src, taken);
    last.mUsed += taken;
    mLen += taken;
    XE_ASSERT(last.mUsed <= last.mAlloced);
    return taken;
}

std::size_t BufferArray::append(const void* src, std::size_t len)
{
    const char* bytes = static_cast<const char*>(src);
    std::size_t done = fillLastBlock(bytes, len);
    while (done < len)
    {
        const std::size_t chunk = std::min(len - done, BLOCK_ALLOC_SIZE);
        Block* block = nullptr;
        try
        {
            if (mBlocks.size() == mBlocks.capacity())
            {
                mBlocks.reserve(mBlocks.size() + 5);
            }
            block = new Block();
        }
        catch (const std::bad_alloc&)
        {
            XeMemory::logMemoryInfo(true);
            XeError::XeCallStacks::print();
            XE_WARNS() << "Bad memory allocation in thrown by Block::alloc in read!";
            return done;
        }
        std::memcpy(block->mData, bytes + done, chunk);
        block->mUsed = chunk;
        XE_ASSERT(block->mUsed <= block->mAlloced);
        mBlocks.push_back(block);
        mLen += chunk;
        done += chunk;
    }
    return done;
}

std::size_t BufferArray::read(std::size_t pos, void* dst, std::size_t len) const
{
    if (pos >= mLen)
    {
        return 0;
    }
    len = std::min(len, mLen - pos);
    char* out = static_cast<char*>(dst);
    std::size_t done = 0;
    std::size_t offset = pos;
    for (const Block* block : mBlocks)
    {
        if (done == len)
        {
            break;
        }
        if (offset >= block->mUsed)
        {
            offset -= block->mUsed;
            continue;
        }
        const std::size_t take = std::min(block->mUsed - offset, len - done);
        std::memcpy(out + done, block->mData + offset, take);
        done += take;
        offset = 0;
    }
    return done;
}

std::size_t BufferArray::write(std::size_t pos, const void* src, std::size_t len)
{
    if (pos > mLen || len == 0)
    {
        return 0;
    }
    const char* bytes = static_cast<const char*>(src);
    std::size_t done = 0;
    std::size_t offset = pos;
    for (Block* block : mBlocks)
    {
        if (done == len)
        {
            return len;
        }
        if (offset >= block->mUsed)
        {
            offset -= block->mUsed;
            continue;
        }
        const std::size_t take = std::min(block->mUsed - offset, len - done);
        std::memcpy(block->mData + offset, bytes + done, take);
        done += take;
        offset = 0;
    }
    done += fillLastBlock(bytes + done, len - done);
    if (done < len)
    {
        done += append(bytes + done, len - done);
    }
    return done;
}

int BufferArray::findBlock(std::size_t pos, std::size_t* offset) const
{
    if (pos >= mLen)
    {
        return -1;
    }
    for (std::size_t i = 0; i < mBlocks.size(); ++i)
    {
        if (mBlocks[i]->mUsed > pos)
        {
            *offset = pos;
            return static_cast<int>(i);
        }
        pos -= mBlocks[i]->mUsed;
    }
    return -1;
}

bool BufferArray::getBlockStartEnd(int block, const char** start, const char** end) const
{
    if (block < 0 || static_cast<std::size_t>(block) >= mBlocks.size())
    {
        return false;
    }
    const Block* b = mBlocks[block];
    *start = b->mData;
    *end = b->mData + b->mUsed;
    return true;
}
} // namespace XeCore
