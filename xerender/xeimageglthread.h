#pragma once

// The GL image thread: one worker with its own GL context, shared with the
// main context, so that textures can be created and media textures updated
// off the main thread. Work arrives on the queue named "XeImageGL"; the
// textures made there reach the main thread through the "mainloop" queue
// behind a GL fence (XeImageGL::syncToMainThread).

#include "threadpool.h"
#include "xesimpleton.h"

#include <cstddef>

class XeWindow;

class XeImageGLThread : public XeSimpleton<XeImageGLThread>, public Xe::ThreadPoolUsing<Xe::WorkQueue>
{
public:
    static constexpr std::size_t QUEUE_CAPACITY = 1048576;

    // Asks the window for a shared context (on the main thread, with the
    // main context current) and starts the thread only when it got one.
    explicit XeImageGLThread(XeWindow* window);
    // Closes the queue and joins the thread, which destroys its context.
    ~XeImageGLThread() override;

    void run() override;

    // The single instance (the pools' registry also answers to these names).
    using XeSimpleton<XeImageGLThread>::getInstance;
    using XeSimpleton<XeImageGLThread>::instanceExists;

    bool hasContext() const { return mContext != nullptr; }

private:
    XeWindow* mWindow;
    void* mContext = nullptr;
};
