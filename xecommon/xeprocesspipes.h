#pragma once

// The pipe objects behind XeProcess::ReadPipe and XeProcess::WritePipe. Only
// XeProcess makes them; the owner sees the interfaces.

#include "xeevents.h"
#include "xeprocess.h"

#include <boost/asio/streambuf.hpp>

#include <apr_file_io.h>

#include <cstddef>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

class WritePipeImpl : public XeProcess::WritePipe
{
public:
    XE_LOG_CLASS(WritePipeImpl);

    // The file is the viewer's end of the child's stdin; it belongs to the
    // process's pool.
    WritePipeImpl(const std::string& desc, apr_file_t* pipe);
    ~WritePipeImpl() override;

    size_type size() const override { return mStreambuf.size(); }
    std::ostream& get_ostream() override { return mStream; }

    // Once a frame: sends what it can without blocking. A child that closed
    // its stdin ends the pipe: the buffer is dropped and the stream fails.
    bool tick(const XeSD& event);

    static constexpr std::size_t CHUNK = 4096;

private:
    std::string mDesc;
    apr_file_t* mPipe;
    XeTempBoundListener mConnection;
    boost::asio::streambuf mStreambuf;
    std::ostream mStream;
};

class ReadPipeImpl : public XeProcess::ReadPipe
{
public:
    XE_LOG_CLASS(ReadPipeImpl);

    // Called at most once, when the buffer has reached its cap: the child
    // is flooding the viewer.
    typedef std::function<void()> OverflowHandler;

    ReadPipeImpl(const std::string& desc, apr_file_t* pipe, int index,
                 OverflowHandler onOverflow = {});
    ~ReadPipeImpl() override;

    size_type size() const override { return mStreambuf.size(); }
    std::istream& get_istream() override { return mStream; }
    std::string getline() override;
    std::string read(size_type len) override;
    std::string peek(size_type offset = 0, size_type len = npos) const override;
    size_type find(char seek, size_type offset = 0) const override;
    size_type find(const std::string& seek, size_type offset = 0) const override;
    XeEventPump& getPump() override { return mPump; }
    void setLimit(size_type limit) override { mLimit = limit; }
    size_type getLimit() const override { return mLimit; }

    // Once a frame, and once more when the child ends: reads what the child
    // wrote and, when anything arrived or the input ended, posts the
    // buffer's state on the pump. Consumes nothing.
    bool tick(const XeSD& event);

    static constexpr std::size_t CHUNK = 4096;
    // A chatty child must not stall the frame: at most this much is read
    // per tick, the rest waits for the next frame.
    static constexpr std::size_t MAX_READ_PER_TICK = 1024 * 1024;
    // Nor exhaust memory: beyond this many unconsumed bytes reading stops
    // and the child is killed. Tests may lower it.
    static std::size_t sMaxBuffered;

private:
    const char* bytes() const { return static_cast<const char*>(mStreambuf.data().data()); }
    // Reads until the pipe is drained, ends or a cap is met; false once the
    // input has ended in this call.
    void readAvailable(std::size_t& committed, bool& ended);
    void endInput();

    std::string mDesc;
    apr_file_t* mPipe;
    int mIndex;
    XeTempBoundListener mConnection;
    boost::asio::streambuf mStreambuf;
    std::istream mStream;
    XeEventStream mPump;
    size_type mLimit = 0;
    bool mEOF = false;
    bool mOverflowed = false;
    OverflowHandler mOnOverflow;
};
