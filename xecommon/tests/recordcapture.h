#pragma once

// Collects the log records written while it lives, for tests that check what
// an operation reports, without touching the rest of the log settings.

#include "xelogcapture.h"

#include <algorithm>
#include <memory>
#include <string>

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

    std::size_t size() const { return mRecorder->mRecords.size(); }

    // The records of a level whose text contains the given part.
    std::size_t count(XeError::ELevel level, const std::string& part = "") const
    {
        const auto& all = mRecorder->mRecords;
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.first == level && r.second.find(part) != std::string::npos;
        }));
    }

private:
    std::shared_ptr<CaptureRecorder> mRecorder;
};
