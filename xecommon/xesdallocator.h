#pragma once

#include <cstddef>
#include <new>

// Memory for the small objects of XeSD trees: values and map entries.
//
// A tree is built and released in bursts of many thousands of blocks of a
// few sizes (a parsed message, a settings file). Each thread keeps the blocks
// it releases, up to a bounded total, in lists per size and hands them out
// again before asking the general allocator, so that building a tree after
// releasing one costs a list step per object. Blocks may be released on
// another thread than the one that took them. A thread's kept blocks go back
// to the general allocator when the thread ends.
namespace xesd_memory
{
// Blocks up to this size are kept; larger ones come from operator new.
constexpr std::size_t kLargestKept = 128;
// The most bytes one thread keeps.
constexpr std::size_t kKeptBytesPerThread = 8u << 20;

void* allocate(std::size_t bytes);
void deallocate(void* block, std::size_t bytes) noexcept;
// Bytes the calling thread keeps for reuse.
std::size_t keptBytes() noexcept;
} // namespace xesd_memory

// A standard allocator over those blocks, for the containers of XeSD.
template <typename T> class XeSDAllocator
{
public:
    using value_type = T;

    XeSDAllocator() noexcept = default;
    template <typename U> XeSDAllocator(const XeSDAllocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "kept blocks have the default alignment");
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
        {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(xesd_memory::allocate(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { xesd_memory::deallocate(block, count * sizeof(T)); }

    template <typename U> bool operator==(const XeSDAllocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!=(const XeSDAllocator<U>&) const noexcept { return false; }
};
