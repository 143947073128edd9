#include "xeuseralert.h"

#include <mutex>

// The operator's web pages, set by the build (CMake cache variables
// XE_DOWNLOAD_PAGE_URL and XE_SUPPORT_SITE_URL).
#ifndef XE_DOWNLOAD_PAGE_URL
#define XE_DOWNLOAD_PAGE_URL "https://outervale.example/download"
#endif
#ifndef XE_SUPPORT_SITE_URL
#define XE_SUPPORT_SITE_URL "https://support.outervale.example"
#endif

namespace
{
struct AlertState
{
    std::mutex mMutex;
    XeError::UserAlert::handler_t mHandler;
    std::string mOutOfMemoryTitle;
    std::string mOutOfMemoryText;
};

// Never destroyed: an alert may be raised while the process exits.
AlertState& state()
{
    static AlertState* const sState = new AlertState;
    return *sState;
}

// The handler is called on the raising thread, outside the lock: it may
// block on a message box for as long as the user likes.
void show(const std::string& title, const std::string& message, std::int32_t code)
{
    XeError::UserAlert::handler_t handler;
    {
        std::lock_guard<std::mutex> lock(state().mMutex);
        handler = state().mHandler;
    }
    if (handler)
    {
        handler(title, message, code);
    }
}
} // namespace

void XeError::UserAlert::setHandler(const handler_t& handler)
{
    std::lock_guard<std::mutex> lock(state().mMutex);
    state().mHandler = handler;
}

void XeError::UserAlert::setOutOfMemoryTexts(const std::string& title, const std::string& text)
{
    std::lock_guard<std::mutex> lock(state().mMutex);
    state().mOutOfMemoryTitle = title;
    state().mOutOfMemoryText = text;
}

void XeError::UserAlert::raise(const std::string& message, std::int32_t code)
{
    show(std::string(), message, code);
}

void XeError::UserAlert::raiseOutOfMemory()
{
    std::string title;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(state().mMutex);
        title = state().mOutOfMemoryTitle;
        text = state().mOutOfMemoryText;
    }
    if (!title.empty())
    {
        show(title, text, OUT_OF_MEMORY);
    }
}

void XeError::UserAlert::raiseMissingFiles()
{
    static const std::string text = std::string(
        "Outer Vale viewer couldn't access some of the files it needs and will be closed.\n\n"
        "Please reinstall viewer from  " XE_DOWNLOAD_PAGE_URL " and contact " XE_SUPPORT_SITE_URL
        " if issue persists after reinstall.");
    show("Missing Files", text, MISSING_FILES);
}
