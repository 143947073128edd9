#pragma once

// Keeps the log records written while a test runs, for the volume tests that
// check what generation reports.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xeerror.h"

class VolumeLogRecorder : public XeError::Recorder
{
public:
    void record(XeError::ELevel level, const std::string& message) override
    {
        mRecords.emplace_back(level, message);
    }
    std::vector<std::pair<XeError::ELevel, std::string>> mRecords;
};

class VolumeLogTest : public ::testing::Test
{
protected:
    void SetUp() override { XeError::attachRecorder(mRecorder); }
    void TearDown() override { XeError::detachRecorder(mRecorder); }

    // Records of the level whose text contains the given part.
    int count(XeError::ELevel level, const std::string& part) const
    {
        int n = 0;
        for (const auto& record : mRecorder->mRecords)
        {
            if (record.first == level && record.second.find(part) != std::string::npos)
            {
                ++n;
            }
        }
        return n;
    }

    std::shared_ptr<VolumeLogRecorder> mRecorder = std::make_shared<VolumeLogRecorder>();
};
