#pragma once

// The local file-system worker: a queued thread named "LFS" that reads or
// writes whole buffers off the calling thread and reports each result to a
// responder. One process-wide instance exists between initClass and
// cleanupClass; the application pumps it with updateClass.

#include "xepointer.h"
#include "xequeuedthread.h"
#include "xethreadsaferefcount.h"

#include <cstdint>
#include <string>

class XeLFSThread : public XeQueuedThread
{
public:
    // Told the outcome of one request, exactly once: the bytes read or
    // written, 0 on any failure or when the request was aborted.
    //
    // completed runs on the thread that processes the request (the worker,
    // or the caller of updateClass for an unthreaded instance) while the
    // queue's lock is held. It must be short: it must not queue another
    // request nor wait for another thread. Any thread that is queuing a
    // request at that moment waits for that lock, so a responder that waits
    // for such a thread never returns, and once cleanupClass has begun a
    // request queued from a responder is refused as a programming error.
    class Responder : public XeThreadSafeRefCount
    {
    public:
        virtual void completed(int32_t bytes) = 0;

    protected:
        ~Responder() override = default;
    };

    class Request : public QueuedRequest
    {
    public:
        enum operation_t
        {
            FILE_READ = 0,
            FILE_WRITE = 1,
        };

        // The buffer is the caller's and is not copied: it must stay alive
        // and untouched until the responder has been called. A negative
        // offset means the end of the file.
        Request(XeLFSThread* thread, handle_t handle, int operation, const std::string& filename,
                uint8_t* buffer, int32_t offset, int32_t numbytes, Responder* responder);

        // Always finishes in one step, whether the file operation worked or not.
        bool processRequest() override;
        void finishRequest(bool completed) override;
        void deleteRequest() override;

    protected:
        // Releases a responder still held without calling it.
        ~Request() override = default;

    private:
        int32_t readFile();
        int32_t writeFile();

        XeLFSThread* mThread;
        int mOperation;
        std::string mFileName;
        uint8_t* mBuffer;
        int32_t mOffset;
        int32_t mBytes;
        int32_t mBytesRead = 0; // done: read or written; 0 until processed
        XePointer<Responder> mResponder;
    };

    explicit XeLFSThread(bool threaded = true, bool startPaused = false);
    ~XeLFSThread() override;

    static void initClass(bool threaded);
    // Runs (or, threaded, schedules) one update of the instance within the
    // budget; returns the requests still pending.
    static uint64_t updateClass(uint32_t ms);
    // Aborts what is still queued (each responder is told 0), stops the
    // thread and deletes the instance.
    static void cleanupClass();

    // Queue a read into, or a write from, the caller's buffer at the offset
    // (negative: the end of the file). The responder may be null. Returns
    // the request's handle.
    handle_t read(const std::string& filename, uint8_t* buffer, int32_t offset, int32_t numbytes,
                  Responder* responder);
    handle_t write(const std::string& filename, const uint8_t* buffer, int32_t offset, int32_t numbytes,
                   Responder* responder);

    // The process-wide instance; null outside initClass .. cleanupClass.
    static XeLFSThread* sInstance;

private:
    handle_t queue(int operation, const std::string& filename, uint8_t* buffer, int32_t offset,
                   int32_t numbytes, Responder* responder);
};
