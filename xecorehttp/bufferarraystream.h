#pragma once

// A standard byte stream over a BufferArray, for code that serialises into
// or parses out of request and reply bodies. The stream buffer keeps its own
// read cursor instead of a standard get area, so every byte read costs one
// call; bulk readers use BufferArray::read directly. Writes start at the end
// of the array: a new stream appends.
//
// Seeking follows this buffer's own rules: from the end the offset counts
// backwards, the input side never lands past the last byte, and a seek of
// both sides at once fails.

#include <cstdint>
#include <iostream>
#include <streambuf>

namespace XeCore
{
class BufferArray;

class BufferArrayStreamBuf : public std::streambuf
{
public:
    // Holds a reference on the array (which may be null).
    explicit BufferArrayStreamBuf(BufferArray* array);
    ~BufferArrayStreamBuf() override;
    BufferArrayStreamBuf(const BufferArrayStreamBuf&) = delete;
    BufferArrayStreamBuf& operator=(const BufferArrayStreamBuf&) = delete;

protected:
    int_type overflow(int_type c) override;
    int_type pbackfail(int_type c) override;
    std::streamsize showmanyc() override;
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsputn(const char_type* src, std::streamsize count) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override;

private:
    // Makes a block the read block, with the cursor at its start or end.
    bool enterBlock(int block, bool atEnd);

    BufferArray* mBufferArray;
    std::uint64_t mReadCurPos = 0;
    int mReadCurBlock = -1;
    const char* mReadBegin = nullptr;
    const char* mReadCur = nullptr;
    const char* mReadEnd = nullptr;
    std::uint64_t mWriteCurPos;
};

class BufferArrayStream : public std::iostream
{
public:
    explicit BufferArrayStream(BufferArray* array);
    ~BufferArrayStream() override = default;
    BufferArrayStream(const BufferArrayStream&) = delete;
    BufferArrayStream& operator=(const BufferArrayStream&) = delete;

private:
    BufferArrayStreamBuf mStreamBuf;
};
} // namespace XeCore
