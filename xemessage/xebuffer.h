#pragma once

// The shared data space of one pump chain. Bytes live in heap blocks shared
// by all channels; an ordered list of segments says which run of which block
// belongs to which channel. Each pipe of a chain gets a pair of consecutive
// channels, so what one pipe writes on its output channel is what the next
// reads on its input channel, with no copy. Readers erase the segments they
// have consumed, which gives the bytes back to their block; a block is reused
// once every byte it handed out has come back.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class XeMutex;

// A base channel: input on the base, output on the base plus one.
class XeChannelPair
{
public:
    explicit XeChannelPair(std::int32_t base = 0) : mBase(base) {}
    std::int32_t in() const { return mBase; }
    std::int32_t out() const { return mBase + 1; }

private:
    std::int32_t mBase;
};

// A run of bytes on one channel; the empty segment has channel 0, no
// address and size 0.
class XeBufferSegment
{
public:
    XeBufferSegment() = default;
    XeBufferSegment(std::int32_t channel, std::uint8_t* data, std::int32_t size)
        : mChannel(channel), mData(data), mSize(size)
    {
    }

    bool isOnChannel(std::int32_t channel) const { return mChannel == channel; }
    std::int32_t getChannel() const { return mChannel; }
    std::uint8_t* data() const { return mData; }
    std::int32_t size() const { return mSize; }
    void setSize(std::int32_t size) { mSize = size; }

private:
    std::int32_t mChannel = 0;
    std::uint8_t* mData = nullptr;
    std::int32_t mSize = 0;
};

// A memory block that hands out segments of itself.
class XeBuffer
{
public:
    virtual ~XeBuffer() = default;
    // A segment of at most size bytes on the channel; false when the block
    // has nothing left to hand out.
    virtual bool createSegment(std::int32_t channel, std::int32_t size, XeBufferSegment& segment) = 0;
    // Takes a segment's bytes back; false when the segment is not this
    // block's.
    virtual bool reclaimSegment(const XeBufferSegment& segment) = 0;
    virtual bool containsSegment(const XeBufferSegment& segment) const = 0;
    virtual std::int32_t capacity() const = 0;
};

// One heap block. It hands its bytes out front to back and becomes empty
// again only when all of them have been handed out and given back.
class XeHeapBuffer : public XeBuffer
{
public:
    static constexpr std::int32_t DEFAULT_SIZE = 16384;

    // A failed allocation leaves a block of size 0 that hands out nothing.
    explicit XeHeapBuffer(std::int32_t size = DEFAULT_SIZE);
    ~XeHeapBuffer() override;
    XeHeapBuffer(const XeHeapBuffer&) = delete;
    XeHeapBuffer& operator=(const XeHeapBuffer&) = delete;

    bool createSegment(std::int32_t channel, std::int32_t size, XeBufferSegment& segment) override;
    bool reclaimSegment(const XeBufferSegment& segment) override;
    bool containsSegment(const XeBufferSegment& segment) const override;
    std::int32_t capacity() const override { return mSize; }

private:
    std::uint8_t* mMemory;
    std::int32_t mSize;
    std::uint8_t* mNextFree;
    std::int32_t mReclaimed = 0;
};

class XeBufferArray
{
public:
    typedef std::list<XeBufferSegment> segment_list_t;
    typedef segment_list_t::iterator segment_iterator_t;

    XeBufferArray();
    ~XeBufferArray();
    XeBufferArray(const XeBufferArray&) = delete;
    XeBufferArray& operator=(const XeBufferArray&) = delete;

    // The start value of seek meaning "the end of the channel".
    static std::uint8_t* endAddress() { return reinterpret_cast<std::uint8_t*>(~std::uintptr_t(0)); }

    // The next free pair of channels.
    XeChannelPair nextChannel();

    // A threaded array carries a mutex: append takes it; callers of the
    // segment operations take it around them.
    void setThreaded(bool threaded);
    XeMutex* getMutex() const { return mMutex.get(); }

    // Copies the bytes to the end of the channel's data; false for no bytes
    // or when no block can take them.
    bool append(std::int32_t channel, const std::uint8_t* src, std::int32_t len);
    // A new, uncopied segment of at most len bytes at the end, or end.
    segment_iterator_t makeSegment(std::int32_t channel, std::int32_t len);
    // Gives the segment's bytes back and removes it; whether a block took
    // them.
    bool eraseSegment(const segment_iterator_t& segment);
    // Splits the segment holding address after that byte; the rest follows
    // as a new (possibly empty) segment. The shortened segment, or end.
    segment_iterator_t splitAfter(std::uint8_t* address);
    // The address delta bytes from start counting only bytes on the
    // channel, or null. A null start counts from the channel's first byte;
    // endAddress() names the end of the channel.
    std::uint8_t* seek(std::int32_t channel, std::uint8_t* start, std::int32_t delta) const;
    // The bytes right after address (the rest of its segment, else the next
    // segment) and the position of the segment they come from.
    segment_iterator_t segmentAfter(std::uint8_t* address, XeBufferSegment& segment);
    // The segment holding address, or end.
    segment_iterator_t getSegment(std::uint8_t* address);
    segment_iterator_t endSegment() { return mSegments.end(); }

    // Read access to the contents, for the stream buffer and tests.
    const segment_list_t& segments() const { return mSegments; }
    std::size_t bufferCount() const { return mBuffers.size(); }

private:
    typedef segment_list_t::const_iterator const_segment_iterator_t;

    const_segment_iterator_t findSegment(const std::uint8_t* address) const;
    // Adds a heap block; null when it could not be made.
    XeBuffer* addBuffer();
    std::uint8_t* seekForward(std::int32_t channel, const_segment_iterator_t from, std::int32_t delta) const;
    std::uint8_t* seekBackward(std::int32_t channel, const_segment_iterator_t from, std::int32_t delta) const;

    std::int32_t mNextBaseChannel = 0;
    std::vector<std::unique_ptr<XeBuffer>> mBuffers;
    segment_list_t mSegments;
    std::unique_ptr<XeMutex> mMutex;
};
