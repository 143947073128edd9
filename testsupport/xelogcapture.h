#pragma once

// Log capture for the tests of every library: a recorder that keeps what it
// receives, a scope that attaches one while it lives, and two fixtures that
// attach one for each test (with or without fresh log settings).

#include "xeerror.h"
#include "xeerrorstate.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Keeps every record it receives, in order, with its level.
class CaptureRecorder : public XeError::Recorder
{
public:
    CaptureRecorder() = default;
    void record(XeError::ELevel level, const std::string& message) override
    {
        mRecords.emplace_back(level, message);
    }
    bool isEnabled() const override { return mEnabled; }

    void setAllFields(bool on)
    {
        withTime = withTags = withLevel = withLocation = withFunction = on;
    }
    void setTime(bool on) { withTime = on; }
    void setLevel(bool on) { withLevel = on; }
    void setFunction(bool on) { withFunction = on; }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& r : mRecords)
        {
            out.push_back(r.second);
        }
        return out;
    }

    // The texts of the records of one level.
    std::vector<std::string> texts(XeError::ELevel level) const
    {
        std::vector<std::string> out;
        for (const auto& r : mRecords)
        {
            if (r.first == level)
            {
                out.push_back(r.second);
            }
        }
        return out;
    }

    // The records of a level whose text contains the given part.
    std::size_t count(XeError::ELevel level, const std::string& part = "") const
    {
        std::size_t n = 0;
        for (const auto& r : mRecords)
        {
            n += r.first == level && r.second.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    // The records of any level whose text contains the given part.
    std::size_t count(const std::string& part) const
    {
        std::size_t n = 0;
        for (const auto& r : mRecords)
        {
            n += r.second.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    std::vector<std::pair<XeError::ELevel, std::string>> mRecords;
    bool mEnabled = true;
};

// Writes every record to the standard error stream, where death tests look.
class StderrTestRecorder : public XeError::Recorder
{
public:
    void record(XeError::ELevel, const std::string& message) override
    {
        std::fprintf(stderr, "RECORD[%s]\n", message.c_str());
        std::fflush(stderr);
    }
};

// Records end in " : <message>"; this gives the message part.
inline std::string messageOf(const std::string& record)
{
    size_t at = record.find(" : ");
    return at == std::string::npos ? record : record.substr(at + 3);
}

// Collects the records written while it lives, without touching the rest of
// the log settings.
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

    std::vector<std::string> records() const { return mRecorder->texts(); }
    std::size_t size() const { return mRecorder->mRecords.size(); }
    bool empty() const { return mRecorder->mRecords.empty(); }

    std::size_t count(XeError::ELevel level, const std::string& part = "") const
    {
        return mRecorder->count(level, part);
    }
    std::size_t count(const std::string& part) const { return mRecorder->count(part); }

private:
    std::shared_ptr<CaptureRecorder> mRecorder;
};

// Attaches a capturing recorder for each test and leaves the other log
// settings as they are.
class LogRecordsTest : public testing::Test
{
protected:
    void SetUp() override { XeError::attachRecorder(mRecorder); }
    void TearDown() override { XeError::detachRecorder(mRecorder); }

    std::size_t count(XeError::ELevel level, const std::string& part) const
    {
        return mRecorder->count(level, part);
    }
    std::vector<std::string> warnings() const { return mRecorder->texts(XeError::LEVEL_WARN); }

    std::shared_ptr<CaptureRecorder> mRecorder = std::make_shared<CaptureRecorder>();
};

// Gives every test fresh log settings with a capturing recorder attached.
class LogCaptureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        XeError::resetSettings();
        mCapture = std::make_shared<CaptureRecorder>();
        XeError::attachRecorder(mCapture);
    }
    void TearDown() override { XeError::resetSettings(); }

    XeError::SettingsConfig& settings() { return *XeError::getSettings(); }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& text : mCapture->texts())
        {
            out.push_back(messageOf(text));
        }
        return out;
    }

    std::shared_ptr<CaptureRecorder> mCapture;
};
