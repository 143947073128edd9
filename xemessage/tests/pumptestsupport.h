#pragma once

// Helpers shared by the pump, socket and proxy tests: APR brought up around
// each test, and a pipe whose processing and error handling are scripted by
// the test and which notes every call in a shared log.

#include "xepumpio.h"

#include "xeapr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class AprTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!xe_apr_is_ready())
        {
            xe_init_apr();
            mOwnsApr = true;
        }
    }
    void TearDown() override
    {
        if (mOwnsApr)
        {
            xe_cleanup_apr();
        }
    }

private:
    bool mOwnsApr = false;
};

class ScriptPipe : public XeIOPipe
{
public:
    typedef std::function<EStatus(const XeChannelPair&, buffer_ptr_t&, bool&, XePumpIO*)> process_fn;
    typedef std::function<EStatus(EStatus)> error_fn;

    ScriptPipe(std::string name, std::vector<std::string>* log, process_fn process,
               error_fn onError = [](EStatus s) { return s; })
        : mName(std::move(name)), mLog(log), mProcess(std::move(process)), mOnError(std::move(onError))
    {
    }

    EStatus handleError(EStatus status, XePumpIO*) override
    {
        mLog->push_back(mName + ".error(" + lookupStatusString(status) + ")");
        return mOnError(status);
    }

    int mCalls = 0;

protected:
    EStatus process_impl(const XeChannelPair& channels, buffer_ptr_t& buffer, bool& eos, XeSD&,
                         XePumpIO* pump) override
    {
        ++mCalls;
        mLog->push_back(mName + ".process");
        return mProcess(channels, buffer, eos, pump);
    }

private:
    std::string mName;
    std::vector<std::string>* mLog;
    process_fn mProcess;
    error_fn mOnError;
};

inline ScriptPipe::process_fn returning(XeIOPipe::EStatus status)
{
    return [status](const XeChannelPair&, XeIOPipe::buffer_ptr_t&, bool&, XePumpIO*) { return status; };
}
