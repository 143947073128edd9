#include "xeimageworker.h"

#include "threadpool.h"
#include "workqueue.h"

XeImageDecodeThread::ImageRequest::ImageRequest(const XePointer<XeImageFormatted>& image,
                                                std::int32_t discard, std::uint32_t handle, bool needs_aux,
                                                const XePointer<Responder>& responder)
    : mFormattedImage(image), mRequestedDiscard(discard), mHandle(handle), mNeedsAux(needs_aux),
      mResponder(responder)
{
}

XeImageDecodeThread::ImageRequest::~ImageRequest()
{
    mRawImage = nullptr;
    mAuxImage = nullptr;
    mFormattedImage = nullptr;
    mResponder = nullptr;
}

bool XeImageDecodeThread::ImageRequest::runDecode()
{
    if (mFormattedImage.isNull())
    {
        return true;
    }
    XeImageFormatted* image = mFormattedImage.get();
    XeSharedMutexWriteLock lock(&image->mDataMutex);
    XeSharedMutexWriteLock raw_lock(mRawImage.isNull() ? nullptr : &mRawImage->mDataMutex);
    XeSharedMutexWriteLock aux_lock(mAuxImage.isNull() ? nullptr : &mAuxImage->mDataMutex);
    bool done = true;
    if (!mRawDone)
    {
        if (mRawImage.isNull())
        {
            if (!image->updateData() ||
                xe_image_bytes(image->getWidth(), image->getHeight(), image->getComponents()) == 0)
            {
                return true;
            }
            if (mRequestedDiscard >= 0)
            {
                image->setDiscardLevel(static_cast<std::int8_t>(mRequestedDiscard));
            }
            mRawImage = new XeImageRaw(image->getWidth(), image->getHeight(), image->getComponents());
        }
        done = image->decode(mRawImage.get(), 0.f);
        mRawDone = done && mRawImage->getData() != nullptr;
        mErrorMessage = XeImageFormatted::lastError();
        if (!done)
        {
            return false;
        }
    }
    if (mNeedsAux && !mAuxDone)
    {
        if (mAuxImage.isNull())
        {
            mAuxImage = new XeImageRaw(image->getWidth(), image->getHeight(), 1);
        }
        done = image->decodeChannels(mAuxImage.get(), 0.f, 4, 4);
        mAuxDone = done && mAuxImage->getData() != nullptr;
        mErrorMessage = XeImageFormatted::lastError();
    }
    return done;
}

void XeImageDecodeThread::ImageRequest::run()
{
    const bool done = runDecode();
    if (!mResponder.isNull())
    {
        mResponder->completed(done && mRawDone && (!mNeedsAux || mAuxDone), mErrorMessage, mRawImage.get(),
                              mAuxImage.get(), mHandle);
    }
}

XeImageDecodeThread::XeImageDecodeThread(std::size_t threads)
    : mThreadPool(std::make_unique<Xe::ThreadPoolUsing<Xe::WorkQueue>>(
          POOL_NAME, threads ? threads : DEFAULT_THREADS, QUEUE_CAPACITY, true))
{
    mThreadPool->start();
}

XeImageDecodeThread::~XeImageDecodeThread()
{
    mThreadPool.reset();
}

std::uint32_t XeImageDecodeThread::decodeImage(const XePointer<XeImageFormatted>& image, std::int32_t discard,
                                               bool needs_aux, const XePointer<Responder>& responder)
{
    std::uint32_t handle = ++mHandleCounter;
    if (handle == 0)
    {
        handle = ++mHandleCounter;
    }
    ImageRequest request(image, discard, handle, needs_aux, responder);
    if (!mThreadPool->getQueue().post([request]() mutable { request.run(); }))
    {
        XE_DEBUGS() << "Tried to start decoding on shutdown";
        return 0;
    }
    return handle;
}

std::size_t XeImageDecodeThread::getPending()
{
    return mThreadPool->getQueue().size();
}

void XeImageDecodeThread::shutdown()
{
    mThreadPool->close();
}
