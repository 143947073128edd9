#include "xeprocesspipes.h"

#include "xeapr.h"

#include <apr_errno.h>
#include <apr_strings.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
XeBoundListener listenToMainloop(const std::string& prefix, std::function<bool(const XeSD&)> tick)
{
    return XeEventPumps::getInstance()->obtain("mainloop").listen(XeEventPump::inventName(prefix),
                                                                  std::move(tick));
}

std::string aprText(apr_status_t status)
{
    char text[256];
    apr_strerror(status, text, sizeof(text));
    return text;
}
} // namespace

// ---------------------------------------------------------------------------
// Write pipe

WritePipeImpl::WritePipeImpl(const std::string& desc, apr_file_t* pipe)
    : mDesc(desc), mPipe(pipe), mStream(&mStreambuf)
{
    mConnection = listenToMainloop("WritePipe", [this](const XeSD& event) { return tick(event); });
}

WritePipeImpl::~WritePipeImpl() = default;

bool WritePipeImpl::tick(const XeSD&)
{
    const std::size_t total = mStreambuf.size();
    if (total == 0)
    {
        return false;
    }
    const char* data = static_cast<const char*>(mStreambuf.data().data());
    std::size_t written = 0;
    bool closed = false;
    while (written < total)
    {
        const apr_size_t asked = std::min(CHUNK, total - written);
        apr_size_t count = asked;
        const apr_status_t status = apr_file_write(mPipe, data + written, &count);
        if (status != APR_SUCCESS)
        {
            count = 0;
            if (!APR_STATUS_IS_EAGAIN(status))
            {
                XE_WARNS("XeProcess") << "apr_file_write(" << asked << ") on " << mDesc << " got "
                                      << status << ":";
                xe_apr_warn_status(status);
            }
        }
        XE_DEBUGS("XeProcess") << "wrote " << count << " of " << asked << " bytes to " << mDesc
                               << " (original " << total << ")," << " code " << status << ": "
                               << aprText(status);
        written += count;
        if (APR_STATUS_IS_EPIPE(status))
        {
            // The child has closed its stdin: nothing will ever get through,
            // so retrying each frame would only grow the buffer.
            closed = true;
            break;
        }
        if (count < asked)
        {
            break;
        }
    }
    if (closed)
    {
        XE_WARNS("XeProcess") << mDesc << " closed by the child: dropping " << total - written
                              << " unwritten bytes";
        mStreambuf.consume(mStreambuf.size());
        mStream.setstate(std::ios::badbit);
        mConnection.disconnect();
        return false;
    }
    mStreambuf.consume(written);
    return false;
}

// ---------------------------------------------------------------------------
// Read pipe

std::size_t ReadPipeImpl::sMaxBuffered = 256 * 1024 * 1024;

ReadPipeImpl::ReadPipeImpl(const std::string& desc, apr_file_t* pipe, int index,
                           OverflowHandler onOverflow)
    : mDesc(desc), mPipe(pipe), mIndex(index), mStream(&mStreambuf), mPump("ReadPipe", true),
      mOnOverflow(std::move(onOverflow))
{
    mConnection = listenToMainloop("ReadPipe", [this](const XeSD& event) { return tick(event); });
}

ReadPipeImpl::~ReadPipeImpl() = default;

bool ReadPipeImpl::tick(const XeSD&)
{
    if (mEOF)
    {
        return false;
    }
    std::size_t committed = 0;
    bool ended = false;
    readAvailable(committed, ended);
    if (committed == 0 && !ended)
    {
        return false;
    }
    XeSD event = XeSD::newMap();
    event["data"] = peek(0, std::min(size(), mLimit));
    event["len"] = XeSD::Integer(std::min<std::size_t>(size(), INT_MAX));
    event["slot"] = XeSD::Integer(mIndex);
    event["name"] = XeProcess::whichfile(mIndex);
    event["desc"] = mDesc;
    event["eof"] = ended;
    // A listener may destroy this pipe with its process: the post is the
    // last thing done here.
    mPump.post(event);
    return false;
}

void ReadPipeImpl::readAvailable(std::size_t& committed, bool& ended)
{
    for (;;)
    {
        if (size() >= sMaxBuffered)
        {
            if (!mOverflowed)
            {
                mOverflowed = true;
                XE_WARNS("XeProcess") << mDesc << " holds " << size()
                                      << " unread bytes, as many as it may buffer: reading stops "
                                         "and the child is killed";
                if (mOnOverflow)
                {
                    mOnOverflow();
                }
            }
            return;
        }
        if (committed >= MAX_READ_PER_TICK)
        {
            return;
        }
        auto room = mStreambuf.prepare(CHUNK);
        apr_size_t count = CHUNK;
        const apr_status_t status = apr_file_read(mPipe, room.data(), &count);
        if (status == APR_SUCCESS || APR_STATUS_IS_EAGAIN(status))
        {
            if (status != APR_SUCCESS)
            {
                count = 0;
            }
            XE_DEBUGS("XeProcess") << "filled " << count << " of " << CHUNK << " bytes from "
                                   << mDesc;
            mStreambuf.commit(count);
            committed += count;
            if (count < CHUNK)
            {
                return;
            }
            continue;
        }
        if (status == APR_EOF)
        {
            XE_DEBUGS("XeProcess") << "EOF on " << mDesc;
        }
        else
        {
            XE_WARNS("XeProcess") << "apr_file_read(" << CHUNK << ") on " << mDesc << " got "
                                  << status << ":";
            xe_apr_warn_status(status);
        }
        endInput();
        ended = true;
        return;
    }
}

void ReadPipeImpl::endInput()
{
    mConnection.disconnect();
    mEOF = true;
}

std::string ReadPipeImpl::getline()
{
    const std::size_t end = find('\n');
    std::string line;
    if (end == npos)
    {
        line = read(size());
    }
    else
    {
        line = read(end);
        mStreambuf.consume(1);
    }
    const std::size_t keep = line.find_last_not_of('\r');
    if (keep != std::string::npos)
    {
        line.erase(keep + 1);
    }
    return line;
}

std::string ReadPipeImpl::read(size_type len)
{
    const size_type count = std::min(len, size());
    std::string out(bytes(), count);
    mStreambuf.consume(count);
    return out;
}

std::string ReadPipeImpl::peek(size_type offset, size_type len) const
{
    const size_type start = std::min(offset, size());
    const size_type end = len >= size() - start ? size() : start + len;
    return std::string(bytes() + start, end - start);
}

ReadPipeImpl::size_type ReadPipeImpl::find(char seek, size_type offset) const
{
    if (offset >= size())
    {
        return npos;
    }
    const char* begin = bytes();
    const void* found = std::memchr(begin + offset, seek, size() - offset);
    return found ? static_cast<const char*>(found) - begin : npos;
}

ReadPipeImpl::size_type ReadPipeImpl::find(const std::string& seek, size_type offset) const
{
    if (seek.size() == 1)
    {
        return find(seek[0], offset);
    }
    if (offset > size() || (seek.empty() && offset == size()))
    {
        return npos;
    }
    const char* begin = bytes();
    const char* found = std::search(begin + offset, begin + size(), seek.begin(), seek.end());
    return found == begin + size() && !seek.empty() ? npos : static_cast<size_type>(found - begin);
}
