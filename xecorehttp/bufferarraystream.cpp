#include "bufferarraystream.h"

#include "bufferarray.h"

#include <algorithm>

namespace XeCore
{
namespace
{
typedef std::streambuf::traits_type traits;

std::streambuf::int_type asInt(char c)
{
    return traits::to_int_type(c);
}
} // namespace

BufferArrayStreamBuf::BufferArrayStreamBuf(BufferArray* array)
    : mBufferArray(array), mWriteCurPos(array ? array->size() : 0)
{
    if (mBufferArray)
    {
        mBufferArray->addRef();
    }
}

BufferArrayStreamBuf::~BufferArrayStreamBuf()
{
    if (mBufferArray)
    {
        mBufferArray->release();
        mBufferArray = nullptr;
    }
}

bool BufferArrayStreamBuf::enterBlock(int block, bool atEnd)
{
    const char* start = nullptr;
    const char* end = nullptr;
    if (!mBufferArray->getBlockStartEnd(block, &start, &end) || start == end)
    {
        return false;
    }
    mReadCurBlock = block;
    mReadBegin = start;
    mReadEnd = end;
    mReadCur = atEnd ? end : start;
    return true;
}

BufferArrayStreamBuf::int_type BufferArrayStreamBuf::underflow()
{
    if (!mBufferArray)
    {
        return traits::eof();
    }
    const char* start = nullptr;
    const char* end = nullptr;
    if (mReadCur && mBufferArray->getBlockStartEnd(mReadCurBlock, &start, &end))
    {
        // Bytes written after the cursor reached the block's end may have
        // grown it: look again before stepping on.
        mReadEnd = end;
    }
    if (mReadCur && mReadCur < mReadEnd)
    {
        return asInt(*mReadCur);
    }
    for (int block = mReadCurBlock + 1; mBufferArray->getBlockStartEnd(block, &start, &end); ++block)
    {
        if (enterBlock(block, false))
        {
            return asInt(*mReadCur);
        }
    }
    return traits::eof();
}

BufferArrayStreamBuf::int_type BufferArrayStreamBuf::uflow()
{
    const int_type c = underflow();
    if (!traits::eq_int_type(c, traits::eof()))
    {
        ++mReadCur;
        ++mReadCurPos;
    }
    return c;
}

BufferArrayStreamBuf::int_type BufferArrayStreamBuf::pbackfail(int_type c)
{
    if (!mBufferArray)
    {
        return traits::eof();
    }
    if (mReadCur == mReadBegin)
    {
        bool found = false;
        for (int block = mReadCurBlock - 1; block >= 0 && !found; --block)
        {
            found = enterBlock(block, true);
        }
        if (!found)
        {
            return traits::eof();
        }
    }
    if (!traits::eq_int_type(c, traits::eof()) && !traits::eq_int_type(c, asInt(mReadCur[-1])))
    {
        return traits::eof();
    }
    --mReadCur;
    --mReadCurPos;
    return asInt(*mReadCur);
}

std::streamsize BufferArrayStreamBuf::showmanyc()
{
    if (!mBufferArray)
    {
        return -1;
    }
    return static_cast<std::streamsize>(mBufferArray->size() - mReadCurPos);
}

std::streamsize BufferArrayStreamBuf::xsputn(const char_type* src, std::streamsize count)
{
    if (!mBufferArray || mWriteCurPos > mBufferArray->size() || count <= 0)
    {
        return 0;
    }
    const std::size_t wrote = mBufferArray->write(mWriteCurPos, src, static_cast<std::size_t>(count));
    mWriteCurPos += wrote;
    return static_cast<std::streamsize>(wrote);
}

BufferArrayStreamBuf::int_type BufferArrayStreamBuf::overflow(int_type c)
{
    if (!mBufferArray || mWriteCurPos > mBufferArray->size())
    {
        return traits::eof();
    }
    if (traits::eq_int_type(c, traits::eof()))
    {
        // Nothing to write; there is no put area to flush.
        return traits::not_eof(c);
    }
    const char byte = traits::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits::eof();
}

BufferArrayStreamBuf::pos_type BufferArrayStreamBuf::seekoff(off_type off, std::ios_base::seekdir way,
                                                             std::ios_base::openmode which)
{
    const pos_type failed(off_type(-1));
    if (!mBufferArray)
    {
        return failed;
    }
    const std::uint64_t len = mBufferArray->size();
    const auto offset = static_cast<std::uint64_t>(off);
    const bool in = (which & std::ios_base::in) != 0;
    const bool out = (which & std::ios_base::out) != 0;
    if (in == out)
    {
        return failed;
    }
    std::uint64_t& current = in ? mReadCurPos : mWriteCurPos;
    std::uint64_t pos = 0;
    switch (way)
    {
    case std::ios_base::beg:
        pos = offset;
        break;
    case std::ios_base::cur:
        current += offset;
        pos = current;
        break;
    case std::ios_base::end:
        pos = len - offset;
        break;
    default:
        return failed;
    }
    if (out)
    {
        mWriteCurPos = std::min(pos, len);
        return pos_type(off_type(mWriteCurPos));
    }
    if (pos >= len)
    {
        pos = len - 1;
    }
    std::size_t inBlock = 0;
    const int block = mBufferArray->findBlock(pos, &inBlock);
    if (block < 0 || !enterBlock(block, false))
    {
        return failed;
    }
    mReadCur = mReadBegin + inBlock;
    mReadCurPos = pos;
    return pos_type(off_type(pos));
}

BufferArrayStream::BufferArrayStream(BufferArray* array) : std::iostream(nullptr), mStreamBuf(array)
{
    rdbuf(&mStreamBuf);
}
} // namespace XeCore
