#pragma once

// A growable array whose elements live in one block aligned for vector
// loads: the SIMD geometry code reads its points four floats at a time, and
// 64 bytes also keeps each block on its own cache lines.
//
// Growth is geometric: appending to a full array makes room for
// 2 x capacity + 2 elements, and resizing past the capacity makes room for
// the new size + 2 x capacity. The block never shrinks; a smaller size only
// lowers the count. Indexing out of bounds is a programming error and ends
// the program.

#include "xeerror.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

template <class T, std::size_t Alignment = 64>
class XeAlignedArray
{
public:
    static constexpr std::size_t ALIGNMENT = std::max(Alignment, alignof(T));
    static_assert((ALIGNMENT & (ALIGNMENT - 1)) == 0, "alignment must be a power of two");

    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    XeAlignedArray() = default;
    XeAlignedArray(const XeAlignedArray& other) { *this = other; }
    XeAlignedArray(XeAlignedArray&& other) noexcept { swap(other); }
    ~XeAlignedArray() { free(); }

    XeAlignedArray& operator=(const XeAlignedArray& other)
    {
        if (this != &other)
        {
            XeAlignedArray copy;
            copy.reallocate(other.mElementCount, other.mArray, other.mElementCount);
            swap(copy);
        }
        return *this;
    }
    XeAlignedArray& operator=(XeAlignedArray&& other) noexcept
    {
        if (this != &other)
        {
            free();
            swap(other);
        }
        return *this;
    }

    void swap(XeAlignedArray& other) noexcept
    {
        std::swap(mArray, other.mArray);
        std::swap(mElementCount, other.mElementCount);
        std::swap(mCapacity, other.mCapacity);
    }

    // Appends a copy of the element. The element may be one of this array's
    // own: the old block is released only after the copy is stored.
    void push_back(const T& element)
    {
        if (mElementCount == mCapacity)
        {
            if (mCapacity == std::numeric_limits<std::int32_t>::max())
            {
                throw std::length_error("XeAlignedArray too long");
            }
            XeAlignedArray grown;
            grown.reallocate(clampedCapacity(2 * static_cast<std::int64_t>(mCapacity) + 2), mArray,
                             mElementCount);
            ::new (static_cast<void*>(grown.mArray + grown.mElementCount)) T(element);
            ++grown.mElementCount;
            swap(grown); // the old block leaves with 'grown', after the copy
            return;
        }
        ::new (static_cast<void*>(mArray + mElementCount)) T(element);
        ++mElementCount;
    }

    // New elements are value-initialised; dropped ones are destroyed, but
    // the block is kept.
    void resize(std::size_t size)
    {
        const std::int32_t count = checkedCount(size);
        if (count > mCapacity)
        {
            XeAlignedArray grown;
            grown.reallocate(clampedCapacity(count + 2 * static_cast<std::int64_t>(mCapacity)), mArray,
                             mElementCount);
            swap(grown);
        }
        for (; mElementCount < count; ++mElementCount)
        {
            ::new (static_cast<void*>(mArray + mElementCount)) T();
        }
        if (count < mElementCount)
        {
            std::destroy(mArray + count, mArray + mElementCount);
            mElementCount = count;
        }
    }

    // Empties the array and keeps the block.
    void clear() { resize(0); }

    // Releases the block: no elements, no capacity.
    void free()
    {
        if (mArray)
        {
            std::destroy(mArray, mArray + mElementCount);
            ::operator delete(static_cast<void*>(mArray), std::align_val_t(ALIGNMENT));
        }
        mArray = nullptr;
        mElementCount = 0;
        mCapacity = 0;
    }

    std::size_t size() const { return static_cast<std::size_t>(mElementCount); }
    std::size_t capacity() const { return static_cast<std::size_t>(mCapacity); }
    bool empty() const { return mElementCount == 0; }

    T& operator[](std::ptrdiff_t index) { return mArray[checkedIndex(index)]; }
    const T& operator[](std::ptrdiff_t index) const { return mArray[checkedIndex(index)]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[static_cast<std::ptrdiff_t>(mElementCount) - 1]; }
    const T& back() const { return (*this)[static_cast<std::ptrdiff_t>(mElementCount) - 1]; }

    T* data() { return mArray; }
    const T* data() const { return mArray; }
    iterator begin() { return mArray; }
    iterator end() { return mArray + mElementCount; }
    const_iterator begin() const { return mArray; }
    const_iterator end() const { return mArray + mElementCount; }

private:
    std::ptrdiff_t checkedIndex(std::ptrdiff_t index) const
    {
        if (index < 0 || index >= mElementCount)
        {
            XE_ERRS() << "Out of bounds XeAlignedArray, requested: " << index << " size: " << mElementCount;
        }
        return index;
    }

    // Counts and capacities are stored as signed 32-bit numbers.
    static std::int32_t checkedCount(std::size_t count)
    {
        if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        {
            throw std::length_error("XeAlignedArray too long");
        }
        return static_cast<std::int32_t>(count);
    }
    // Growth stops at the largest count there can be.
    static std::int32_t clampedCapacity(std::int64_t capacity)
    {
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(capacity, std::numeric_limits<std::int32_t>::max()));
    }

    // Only for an empty array: allocates room for capacity elements and
    // copies count elements from source into it.
    void reallocate(std::int32_t capacity, const T* source, std::int32_t count)
    {
        if (capacity > 0)
        {
            mArray = static_cast<T*>(
                ::operator new(static_cast<std::size_t>(capacity) * sizeof(T), std::align_val_t(ALIGNMENT)));
            mCapacity = capacity;
        }
        for (; mElementCount < count; ++mElementCount)
        {
            ::new (static_cast<void*>(mArray + mElementCount)) T(source[mElementCount]);
        }
    }

    T* mArray = nullptr;
    std::int32_t mElementCount = 0;
    std::int32_t mCapacity = 0;
};
