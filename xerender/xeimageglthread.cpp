#include "xeimageglthread.h"

#include "xerender.h"
#include "xewindow.h"

XeImageGLThread::XeImageGLThread(XeWindow* window)
    : Xe::ThreadPoolUsing<Xe::WorkQueue>("XeImageGL", 1, QUEUE_CAPACITY, true), mWindow(window)
{
    // The one shared context serves one thread, whatever the settings ask.
    limitWidth(1);
    mContext = mWindow ? mWindow->createSharedContext() : nullptr;
    if (!mContext)
    {
        XE_WARNS() << "No shared GL context: textures are created on the main thread";
        return;
    }
    start();
}

XeImageGLThread::~XeImageGLThread()
{
    // Before the members go: the thread's last steps use the window.
    close();
}

void XeImageGLThread::run()
{
    mWindow->makeContextCurrent(mContext);
    gGL.init(false);
    Xe::ThreadPoolBase::run();
    gGL.shutdown();
    mWindow->destroySharedContext(mContext);
}
