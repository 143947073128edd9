#pragma once

// Decoding of formatted images away from the main thread: a pool of
// workers ("ImageDecode") takes requests in the order they were queued and
// reports each result to the request's responder, on the worker thread,
// with the raw image, the auxiliary (fifth channel) image when asked for,
// and the codec's error text as the worker saw it.

#include "xeimage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Xe
{
class WorkQueue;
template <class QUEUE> class ThreadPoolUsing;
} // namespace Xe

class XeImageDecodeThread
{
public:
    XE_LOG_CLASS(XeImageDecodeThread);

    static constexpr const char* POOL_NAME = "ImageDecode";
    static constexpr std::size_t DEFAULT_THREADS = 8;
    static constexpr std::size_t QUEUE_CAPACITY = 1048576;

    class Responder : public XeThreadSafeRefCount
    {
    public:
        // Called on the worker thread. The images may be null; keep your
        // own references to keep them.
        virtual void completed(bool success, const std::string& error_message, XeImageRaw* raw,
                               XeImageRaw* aux, std::uint32_t request_id) = 0;

    protected:
        ~Responder() override = default;
    };

    // One queued decode; copies share the images and the responder.
    class ImageRequest
    {
    public:
        ImageRequest(const XePointer<XeImageFormatted>& image, std::int32_t discard, std::uint32_t handle,
                     bool needs_aux, const XePointer<Responder>& responder);
        virtual ~ImageRequest();
        ImageRequest(const ImageRequest&) = default;
        ImageRequest& operator=(const ImageRequest&) = default;

        // Decodes what is not decoded yet; false when a codec call failed.
        bool runDecode();
        // runDecode, then the responder.
        void run();

        XePointer<XeImageFormatted> mFormattedImage;
        std::int32_t mRequestedDiscard;
        std::uint32_t mHandle;
        bool mNeedsAux;
        XePointer<XeImageRaw> mRawImage;
        XePointer<XeImageRaw> mAuxImage;
        bool mRawDone = false;
        bool mAuxDone = false;
        XePointer<Responder> mResponder;
        std::string mErrorMessage;
    };

    // Builds the pool and starts its workers; threads 0 takes the default
    // (the "ThreadPoolSizes" setting may name another width).
    explicit XeImageDecodeThread(std::size_t threads = DEFAULT_THREADS);
    virtual ~XeImageDecodeThread();
    XeImageDecodeThread(const XeImageDecodeThread&) = delete;
    XeImageDecodeThread& operator=(const XeImageDecodeThread&) = delete;

    // The request's handle (never 0), or 0 when nothing was queued.
    std::uint32_t decodeImage(const XePointer<XeImageFormatted>& image, std::int32_t discard, bool needs_aux,
                              const XePointer<Responder>& responder);
    // Requests that no worker has taken yet.
    std::size_t getPending();
    // Closes the queue to new requests and joins the workers.
    void shutdown();

protected:
    std::atomic<std::uint32_t> mHandleCounter{0};

private:
    std::unique_ptr<Xe::ThreadPoolUsing<Xe::WorkQueue>> mThreadPool;
};
