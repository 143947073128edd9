#include "xesdallocator.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define XESD_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define XESD_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define XESD_POISON(address, size) ((void)(address), (void)(size))
#define XESD_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace
{
constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = xesd_memory::kLargestKept / kGranule;

struct FreeBlock
{
    FreeBlock* next;
};

// Trivially destructible, so that it stays usable while other thread-local
// objects holding trees are destroyed at thread exit; `closed` then sends
// every release straight to operator delete.
struct Lists
{
    FreeBlock* heads[kClasses];
    std::size_t bytes;
    bool registered;
    bool closed;
};
thread_local Lists tLists{};

std::size_t class_of(std::size_t bytes)
{
    return (bytes + kGranule - 1) / kGranule - 1;
}

std::size_t class_size(std::size_t sizeClass)
{
    return (sizeClass + 1) * kGranule;
}

void drain(Lists& lists) noexcept
{
    for (std::size_t c = 0; c < kClasses; ++c)
    {
        while (FreeBlock* block = lists.heads[c])
        {
            XESD_UNPOISON(block, class_size(c));
            lists.heads[c] = block->next;
            ::operator delete(block);
        }
    }
    lists.bytes = 0;
}

// Returns the kept blocks when the thread ends.
struct ListsCloser
{
    ~ListsCloser()
    {
        drain(tLists);
        tLists.closed = true;
    }
};
thread_local ListsCloser tCloser;

void register_closer(Lists& lists)
{
    // Naming the object constructs it for this thread, which schedules its
    // destructor for the thread's end.
    static_cast<void>(&tCloser);
    lists.registered = true;
}
} // namespace

void* xesd_memory::allocate(std::size_t bytes)
{
    if (bytes == 0 || bytes > kLargestKept)
    {
        return ::operator new(bytes);
    }
    const std::size_t sizeClass = class_of(bytes);
    Lists& lists = tLists;
    if (FreeBlock* block = lists.heads[sizeClass])
    {
        XESD_UNPOISON(block, class_size(sizeClass));
        lists.heads[sizeClass] = block->next;
        lists.bytes -= class_size(sizeClass);
        return block;
    }
    // Always the full class size, so that the block can be kept later.
    return ::operator new(class_size(sizeClass));
}

void xesd_memory::deallocate(void* block, std::size_t bytes) noexcept
{
    if (!block)
    {
        return;
    }
    if (bytes == 0 || bytes > kLargestKept)
    {
        ::operator delete(block);
        return;
    }
    const std::size_t sizeClass = class_of(bytes);
    const std::size_t size = class_size(sizeClass);
    Lists& lists = tLists;
    if (lists.closed || lists.bytes + size > kKeptBytesPerThread)
    {
        ::operator delete(block);
        return;
    }
    if (!lists.registered)
    {
        register_closer(lists);
    }
    auto* free = static_cast<FreeBlock*>(block);
    free->next = lists.heads[sizeClass];
    lists.heads[sizeClass] = free;
    lists.bytes += size;
    // Under the address sanitizer a kept block still reports use after
    // release (all but its link).
    XESD_POISON(static_cast<char*>(block) + sizeof(FreeBlock), size - sizeof(FreeBlock));
}

std::size_t xesd_memory::keptBytes() noexcept
{
    return tLists.bytes;
}
