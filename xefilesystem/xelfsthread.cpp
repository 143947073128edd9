#include "xelfsthread.h"

#include "xeapr.h"
#include "xeerror.h"

XeLFSThread* XeLFSThread::sInstance = nullptr;

//
// The instance
//

void XeLFSThread::initClass(bool threaded)
{
    sInstance = new XeLFSThread(threaded);
}

uint64_t XeLFSThread::updateClass(uint32_t ms)
{
    return sInstance->updateQueue(static_cast<float>(ms));
}

void XeLFSThread::cleanupClass()
{
    XeLFSThread* instance = sInstance;
    // From here on every request the worker takes is aborted.
    instance->setQuitting();
    // An unthreaded instance never counts as quitting and an update with no
    // time runs nothing, so waiting here would never end: its shutdown
    // aborts what is queued instead. A thread that never started cannot
    // drain either.
    while (instance->isThreaded() && !instance->isStopped() && instance->getPending() != 0)
    {
        instance->updateQueue(0.f);
        yield();
    }
    instance->shutdown();
    delete instance;
    sInstance = nullptr;
}

XeLFSThread::XeLFSThread(bool threaded, bool startPaused) : XeQueuedThread("LFS", threaded, startPaused)
{
    if (!mLocalAPRFilePool)
    {
        mLocalAPRFilePool = new XeVolatileAPRPool();
    }
}

XeLFSThread::~XeLFSThread() = default;

XeLFSThread::handle_t XeLFSThread::read(const std::string& filename, uint8_t* buffer, int32_t offset,
                                        int32_t numbytes, Responder* responder)
{
    return queue(Request::FILE_READ, filename, buffer, offset, numbytes, responder);
}

XeLFSThread::handle_t XeLFSThread::write(const std::string& filename, const uint8_t* buffer, int32_t offset,
                                         int32_t numbytes, Responder* responder)
{
    // A write only ever reads the buffer.
    return queue(Request::FILE_WRITE, filename, const_cast<uint8_t*>(buffer), offset, numbytes, responder);
}

XeLFSThread::handle_t XeLFSThread::queue(int operation, const std::string& filename, uint8_t* buffer,
                                         int32_t offset, int32_t numbytes, Responder* responder)
{
    const handle_t handle = generateHandle();
    auto* req = new Request(this, handle, operation, filename, buffer, offset, numbytes, responder);
    if (!addRequest(req))
    {
        XE_ERRS() << "XeLFSThread: request queued after cleanup began: " << filename;
    }
    return handle;
}

//
// Requests
//

XeLFSThread::Request::Request(XeLFSThread* thread, handle_t handle, int operation, const std::string& filename,
                              uint8_t* buffer, int32_t offset, int32_t numbytes, Responder* responder)
    : QueuedRequest(handle, FLAG_AUTO_COMPLETE),
      mThread(thread),
      mOperation(operation),
      mFileName(filename),
      mBuffer(buffer),
      mOffset(offset),
      mBytes(numbytes),
      mResponder(responder)
{
    if (numbytes <= 0)
    {
        XE_WARNS() << "XeLFSThread: Request with numbytes = " << numbytes;
    }
}

bool XeLFSThread::Request::processRequest()
{
    switch (mOperation)
    {
    case FILE_READ:
        mBytesRead = readFile();
        break;
    case FILE_WRITE:
        mBytesRead = writeFile();
        break;
    default:
        XE_ERRS() << "XeLFSThread::unknown operation: " << mOperation;
    }
    return true;
}

int32_t XeLFSThread::Request::readFile()
{
    XeAPRFile infile;
    infile.open(mFileName, APR_FOPEN_READ | APR_FOPEN_BINARY, mThread->getLocalAPRFilePool());
    if (!infile.getFileHandle())
    {
        XE_WARNS() << "XeLFS: Unable to read file: " << mFileName;
        return 0;
    }
    // A file that cannot be positioned (a pipe, say) is the file's fault,
    // not the program's: it is reported like one that cannot be opened.
    const int32_t pos = mOffset < 0 ? infile.seek(APR_END, 0) : infile.seek(APR_SET, mOffset);
    if (pos < 0)
    {
        XE_WARNS() << "XeLFS: Unable to read file (seek failed): " << mFileName;
        return 0;
    }
    const int32_t bytes = infile.read(mBuffer, mBytes);
    infile.close();
    return bytes;
}

int32_t XeLFSThread::Request::writeFile()
{
    // Never truncated: writing into an existing file changes only the
    // bytes written. A negative offset appends.
    apr_int32_t flags = APR_FOPEN_WRITE | APR_FOPEN_CREATE | APR_FOPEN_BINARY;
    if (mOffset < 0)
    {
        flags |= APR_FOPEN_APPEND;
    }
    XeAPRFile outfile;
    outfile.open(mFileName, flags, mThread->getLocalAPRFilePool());
    if (!outfile.getFileHandle())
    {
        XE_WARNS() << "XeLFS: Unable to write file: " << mFileName;
        return 0;
    }
    if (mOffset >= 0 && outfile.seek(APR_SET, mOffset) < 0)
    {
        XE_WARNS() << "XeLFS: Unable to write file (seek failed): " << mFileName;
        return 0;
    }
    const int32_t bytes = outfile.write(mBuffer, mBytes);
    outfile.close();
    return bytes;
}

void XeLFSThread::Request::finishRequest(bool completed)
{
    if (mResponder.notNull())
    {
        mResponder->completed(completed ? mBytesRead : 0);
        mResponder.unref();
    }
}

void XeLFSThread::Request::deleteRequest()
{
    if (getStatus() == STATUS_QUEUED)
    {
        XE_ERRS() << "Attempt to delete a queued XeLFSThread::Request!";
    }
    // Deleted without having been finished (aborted at shutdown): the
    // responder is still owed its answer.
    if (mResponder.notNull())
    {
        mResponder->completed(0);
        mResponder.unref();
    }
    QueuedRequest::deleteRequest();
}
