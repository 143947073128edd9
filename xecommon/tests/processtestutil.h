#pragma once

// Test helpers for child processes: APR set up per test, frames driven by
// posting "mainloop", and waits on real children with a generous timeout.

#include "xeapr.h"
#include "xeevents.h"
#include "xelogcapture.h"
#include "xeprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

class ProcessTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        xe_init_apr();
    }
    void TearDown() override
    {
        // Processes the test still holds go first, while APR is there.
        mKeep.clear();
        xe_cleanup_apr();
        LogCaptureTest::TearDown();
    }

    static XeEventPump& mainloop() { return XeEventPumps::getInstance()->obtain("mainloop"); }
    static void frame() { mainloop().post(XeSD()); }

    // Runs frames until the condition holds; false after the timeout.
    static bool framesUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            frame();
            // A frame's worth of pause, so that the child gets to run.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Blocks until the child has ended, leaving it for the poll to collect.
    static siginfo_t waitForEnd(int pid)
    {
        siginfo_t info{};
        while (::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR)
        {
        }
        return info;
    }

    // A shell script as the child, with the given streams piped.
    static XeProcess::Params shell(const std::string& script, int pipes = 0,
                                   const std::string& postend = "")
    {
        XeProcess::Params params;
        params.executable = "/bin/sh";
        params.args.add("-c");
        params.args.add(script);
        for (int i = 0; i < pipes; ++i)
        {
            params.files.add(XeProcess::FileParam("pipe"));
        }
        if (!postend.empty())
        {
            params.postend = postend;
        }
        return params;
    }

    XeProcessPtr launch(const XeProcess::Params& params)
    {
        XeProcessPtr process = XeProcess::create(params);
        if (process)
        {
            mKeep.push_back(process);
        }
        return process;
    }

    // The events posted on a pump while the returned connection lives.
    XeTempBoundListener collect(XeEventPump& pump, std::vector<XeSD>& into)
    {
        return pump.listen(XeEventPump::inventName("collect"), [&into](const XeSD& event) {
            into.push_back(event);
            return false;
        });
    }

    std::vector<XeProcessPtr> mKeep;
};
