#pragma once

// Test helper: collects the records that reach the log while it is alive.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xeerror.h"

class XeLogCapture
{
public:
    XeLogCapture() : mRecorder(std::make_shared<Recorder>())
    {
        XeError::attachRecorder(mRecorder);
    }
    ~XeLogCapture() { XeError::detachRecorder(mRecorder); }
    XeLogCapture(const XeLogCapture&) = delete;
    XeLogCapture& operator=(const XeLogCapture&) = delete;

    std::vector<std::string> records() const
    {
        std::lock_guard<std::mutex> lock(mRecorder->mMutex);
        return mRecorder->mRecords;
    }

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
    struct Recorder : XeError::Recorder
    {
        void record(XeError::ELevel, const std::string& message) override
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mRecords.push_back(message);
        }
        mutable std::mutex mMutex;
        std::vector<std::string> mRecords;
    };
    std::shared_ptr<Recorder> mRecorder;
};
