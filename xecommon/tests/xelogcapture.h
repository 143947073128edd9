#pragma once

// Test helpers: a recorder that keeps what it receives, and a fixture that
// gives every test fresh log settings with that recorder attached.

#include "xeerror.h"
#include "xeerrorstate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
