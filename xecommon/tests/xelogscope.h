#pragma once

// Test helper: collects the records that reach the log while it is alive,
// without resetting the rest of the log settings.

#include <memory>
#include <string>
#include <vector>

#include "xelogcapture.h"

class XeLogScope
{
public:
    XeLogScope() : mCapture(std::make_shared<CaptureRecorder>())
    {
        XeError::attachRecorder(mCapture);
    }
    ~XeLogScope() { XeError::detachRecorder(mCapture); }
    XeLogScope(const XeLogScope&) = delete;
    XeLogScope& operator=(const XeLogScope&) = delete;

    std::vector<std::string> records() const { return mCapture->texts(); }

    // How many records contain the text.
    int count(const std::string& text) const
    {
        int n = 0;
        for (const auto& r : records())
        {
            n += r.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    bool empty() const { return records().empty(); }

private:
    std::shared_ptr<CaptureRecorder> mCapture;
};
