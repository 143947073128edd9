#include "xebuffer.h"

#include "xeerror.h"
#include "xemutex.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace
{
// Address order without comparing pointers into different objects directly.
bool addressBefore(const std::uint8_t* a, const std::uint8_t* b)
{
    return std::less<const std::uint8_t*>()(a, b);
}

// Whether the segment's bytes include the address.
bool holds(const XeBufferSegment& segment, const std::uint8_t* address)
{
    return segment.data() && segment.size() > 0 && !addressBefore(address, segment.data()) &&
           addressBefore(address, segment.data() + segment.size());
}
} // namespace

XeHeapBuffer::XeHeapBuffer(std::int32_t size)
    : mMemory(size > 0 ? new (std::nothrow) std::uint8_t[size] : nullptr), mSize(mMemory ? size : 0),
      mNextFree(mMemory)
{
}

XeHeapBuffer::~XeHeapBuffer()
{
    delete[] mMemory;
}

bool XeHeapBuffer::createSegment(std::int32_t channel, std::int32_t size, XeBufferSegment& segment)
{
    const std::int32_t available = mSize - static_cast<std::int32_t>(mNextFree - mMemory);
    const std::int32_t grant = std::min(size, available);
    if (grant <= 0)
    {
        return false;
    }
    segment = XeBufferSegment(channel, mNextFree, grant);
    mNextFree += grant;
    return true;
}

bool XeHeapBuffer::containsSegment(const XeBufferSegment& segment) const
{
    if (!mMemory || !segment.data() || segment.size() < 0)
    {
        return false;
    }
    const std::uint8_t* end = mMemory + mSize;
    return !addressBefore(segment.data(), mMemory) && !addressBefore(end, segment.data()) &&
           segment.size() <= end - segment.data();
}

bool XeHeapBuffer::reclaimSegment(const XeBufferSegment& segment)
{
    if (!containsSegment(segment))
    {
        return false;
    }
    mReclaimed += segment.size();
    if (mReclaimed == mSize)
    {
        mReclaimed = 0;
        mNextFree = mMemory;
    }
    else if (mReclaimed > mSize)
    {
        XE_WARNS() << "XeHeapBuffer reclaimed more memory than allocated."
                   << " This is probably programmer error.";
    }
    return true;
}

XeBufferArray::XeBufferArray() = default;

XeBufferArray::~XeBufferArray() = default;

XeChannelPair XeBufferArray::nextChannel()
{
    return XeChannelPair(mNextBaseChannel++);
}

void XeBufferArray::setThreaded(bool threaded)
{
    if (threaded && !mMutex)
    {
        mMutex = std::make_unique<XeMutex>();
    }
    else if (!threaded)
    {
        mMutex.reset();
    }
}

XeBuffer* XeBufferArray::addBuffer()
{
    mBuffers.push_back(std::make_unique<XeHeapBuffer>());
    return mBuffers.back().get();
}

bool XeBufferArray::append(std::int32_t channel, const std::uint8_t* src, std::int32_t len)
{
    XeMutexLock lock(mMutex.get());
    if (!src || len <= 0)
    {
        return false;
    }
    std::vector<XeBufferSegment> filled;
    std::int32_t done = 0;
    // Fills one block as far as it goes.
    const auto fill = [&](XeBuffer& buffer)
    {
        XeBufferSegment segment;
        while (done < len && buffer.createSegment(channel, len - done, segment))
        {
            std::memcpy(segment.data(), src + done, static_cast<std::size_t>(segment.size()));
            done += segment.size();
            filled.push_back(segment);
        }
    };
    for (const auto& buffer : mBuffers)
    {
        fill(*buffer);
    }
    while (done < len)
    {
        const std::int32_t before = done;
        fill(*addBuffer());
        if (done == before)
        {
            // Give back what was taken so the blocks stay balanced.
            for (const XeBufferSegment& segment : filled)
            {
                for (const auto& buffer : mBuffers)
                {
                    if (buffer->reclaimSegment(segment))
                    {
                        break;
                    }
                }
            }
            return false;
        }
    }
    mSegments.insert(mSegments.end(), filled.begin(), filled.end());
    return true;
}

XeBufferArray::segment_iterator_t XeBufferArray::makeSegment(std::int32_t channel, std::int32_t len)
{
    XeBufferSegment segment;
    bool made = false;
    for (auto it = mBuffers.rbegin(); it != mBuffers.rend() && !made; ++it)
    {
        made = (*it)->createSegment(channel, len, segment);
    }
    if (!made && !addBuffer()->createSegment(channel, len, segment))
    {
        return mSegments.end();
    }
    return mSegments.insert(mSegments.end(), segment);
}

bool XeBufferArray::eraseSegment(const segment_iterator_t& segment)
{
    if (segment == mSegments.end())
    {
        return false;
    }
    bool reclaimed = false;
    for (const auto& buffer : mBuffers)
    {
        if (buffer->reclaimSegment(*segment))
        {
            reclaimed = true;
            break;
        }
    }
    mSegments.erase(segment);
    return reclaimed;
}

XeBufferArray::const_segment_iterator_t XeBufferArray::findSegment(const std::uint8_t* address) const
{
    if (!address)
    {
        return mSegments.end();
    }
    return std::find_if(mSegments.begin(), mSegments.end(),
                        [address](const XeBufferSegment& segment) { return holds(segment, address); });
}

XeBufferArray::segment_iterator_t XeBufferArray::getSegment(std::uint8_t* address)
{
    // An empty erase turns the const position into a mutable one.
    const const_segment_iterator_t found = findSegment(address);
    return mSegments.erase(found, found);
}

XeBufferArray::segment_iterator_t XeBufferArray::splitAfter(std::uint8_t* address)
{
    const segment_iterator_t it = getSegment(address);
    if (it == mSegments.end())
    {
        return it;
    }
    const std::int32_t kept = static_cast<std::int32_t>(address - it->data()) + 1;
    const XeBufferSegment rest(it->getChannel(), address + 1, it->size() - kept);
    it->setSize(kept);
    mSegments.insert(std::next(it), rest);
    return it;
}

XeBufferArray::segment_iterator_t XeBufferArray::segmentAfter(std::uint8_t* address, XeBufferSegment& segment)
{
    segment = XeBufferSegment();
    if (!address)
    {
        if (!mSegments.empty())
        {
            segment = mSegments.front();
        }
        return mSegments.begin();
    }
    segment_iterator_t it = getSegment(address);
    if (it == mSegments.end())
    {
        return it;
    }
    std::uint8_t* const end = it->data() + it->size();
    if (address + 1 < end)
    {
        segment = XeBufferSegment(it->getChannel(), address + 1, static_cast<std::int32_t>(end - (address + 1)));
        return it;
    }
    ++it;
    if (it != mSegments.end())
    {
        segment = *it;
    }
    return it;
}

std::uint8_t* XeBufferArray::seekForward(std::int32_t channel, const_segment_iterator_t from,
                                         std::int32_t delta) const
{
    for (; from != mSegments.end(); ++from)
    {
        if (!from->isOnChannel(channel))
        {
            continue;
        }
        if (delta <= from->size())
        {
            return from->data() + delta;
        }
        delta -= from->size();
    }
    return nullptr;
}

std::uint8_t* XeBufferArray::seekBackward(std::int32_t channel, const_segment_iterator_t from,
                                          std::int32_t delta) const
{
    // from is the first segment to look at, walking towards the front.
    while (from != mSegments.end())
    {
        if (from->isOnChannel(channel))
        {
            if (-delta <= from->size())
            {
                return from->data() + from->size() + delta;
            }
            delta += from->size();
        }
        if (from == mSegments.begin())
        {
            break;
        }
        --from;
    }
    return nullptr;
}

std::uint8_t* XeBufferArray::seek(std::int32_t channel, std::uint8_t* start, std::int32_t delta) const
{
    const auto onChannel = [channel](const XeBufferSegment& segment) { return segment.isOnChannel(channel); };
    if (delta == 0)
    {
        if (start == endAddress())
        {
            const auto last = std::find_if(mSegments.rbegin(), mSegments.rend(), onChannel);
            return last == mSegments.rend() ? endAddress() : last->data() + last->size();
        }
        if (start)
        {
            const auto it = findSegment(start);
            return it != mSegments.end() && it->isOnChannel(channel) ? start : nullptr;
        }
        const auto first = std::find_if(mSegments.begin(), mSegments.end(), onChannel);
        return first == mSegments.end() ? nullptr : first->data();
    }
    if (!start)
    {
        return delta < 0 ? nullptr : seekForward(channel, mSegments.begin(), delta);
    }
    const_segment_iterator_t it = findSegment(start);
    if (it == mSegments.end())
    {
        return delta > 0 || mSegments.empty() ? nullptr : seekBackward(channel, std::prev(mSegments.end()), delta);
    }
    if (!it->isOnChannel(channel))
    {
        return delta > 0 ? seekForward(channel, it, delta) : seekBackward(channel, it, delta);
    }
    if (delta > 0)
    {
        const std::int32_t left = static_cast<std::int32_t>(it->data() + it->size() - start);
        const std::int32_t move = std::min(delta, left);
        if (move == delta)
        {
            return start + move;
        }
        return seekForward(channel, std::next(it), delta - move);
    }
    const std::int32_t before = static_cast<std::int32_t>(start - it->data());
    const std::int32_t move = std::min(-delta, before);
    if (move == -delta)
    {
        return start - move;
    }
    return it == mSegments.begin() ? nullptr : seekBackward(channel, std::prev(it), delta + move);
}
