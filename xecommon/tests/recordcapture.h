#pragma once

// Collects the log records written while it lives, for tests that check what
// an operation reports.

#include "xeerror.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CaptureRecorder : public XeError::Recorder
{
public:
    struct Entry
    {
        XeError::ELevel level;
        std::string text;
    };

    void record(XeError::ELevel level, const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.push_back({level, message});
    }

    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntries;
    }

private:
    mutable std::mutex mMutex;
    std::vector<Entry> mEntries;
};

class ScopedLogCapture
{
public:
    ScopedLogCapture() : mRecorder(std::make_shared<CaptureRecorder>())
    {
        XeError::attachRecorder(mRecorder);
    }
    ~ScopedLogCapture() { XeError::detachRecorder(mRecorder); }
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<CaptureRecorder::Entry> entries() const { return mRecorder->entries(); }
    std::size_t size() const { return entries().size(); }

    // The records of a level whose text contains the given part.
    std::size_t count(XeError::ELevel level, const std::string& part = "") const
    {
        const auto all = entries();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& e) {
            return e.level == level && e.text.find(part) != std::string::npos;
        }));
    }

private:
    std::shared_ptr<CaptureRecorder> mRecorder;
};
