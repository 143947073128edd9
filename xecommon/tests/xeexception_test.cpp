#include "xeeventpumperrors.h"
#include "xeexception.h"

#include "xeerror.h"
#include "xelogcapture.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/stacktrace.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Records arrive with their line breaks, as a multi-line log file keeps them.
class ExceptionLogging : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        mCapture->setMultiLine(true);
    }
};

int gThrowLine = 0;

[[gnu::noinline]] void throwFromNamedFunction(const std::string& message)
{
    gThrowLine = __LINE__ + 1;
    XE_THROW(XeException(message));
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(XeExceptionThrow, CarriesMessageLocationAndStackTrace)
{
    try
    {
        throwFromNamedFunction("the message");
        FAIL() << "nothing thrown";
    }
    catch (const XeException& e)
    {
        EXPECT_STREQ(e.what(), "the message");

        const std::string diagnostics = boost::diagnostic_information(e);
        EXPECT_TRUE(contains(diagnostics, "throwFromNamedFunction")) << diagnostics;
        EXPECT_TRUE(contains(diagnostics, "xeexception_test.cpp(" + std::to_string(gThrowLine) + ")"))
            << diagnostics;
        EXPECT_TRUE(contains(diagnostics, "errinfo_stacktrace")) << diagnostics;

        const boost::stacktrace::stacktrace* trace = boost::get_error_info<errinfo_stacktrace>(e);
        ASSERT_NE(trace, nullptr);
        ASSERT_GE(trace->size(), 2u);
        EXPECT_LE(trace->size(), 100u);
        // The capture starts at the thrower, not inside the capturing helper.
        EXPECT_TRUE(contains(trace->as_vector().front().name(), "throwFromNamedFunction"))
            << trace->as_vector().front().name();
    }
}

TEST(XeExceptionThrow, ContinueErrorIsAnExceptionOfTheProgram)
{
    try
    {
        XE_THROW(XeContinueError("skip this one"));
    }
    catch (const XeException& e)
    {
        EXPECT_STREQ(e.what(), "skip this one");
        EXPECT_NE(dynamic_cast<const XeContinueError*>(&e), nullptr);
        EXPECT_NE(boost::get_error_info<errinfo_stacktrace>(e), nullptr);
    }
}

namespace
{
[[gnu::noinline]] void recurseThenThrow(int depth)
{
    if (depth < 0)
    {
        return;
    }
    if (depth == 0)
    {
        XE_THROW(XeException("deep"));
    }
    recurseThenThrow(depth - 1);
    std::atomic_signal_fence(std::memory_order_seq_cst); // keeps the call from becoming a jump
}
} // namespace

TEST(XeExceptionThrow, StackTraceIsCappedAtOneHundredFrames)
{
    try
    {
        recurseThenThrow(150);
        FAIL() << "nothing thrown";
    }
    catch (const XeException& e)
    {
        const boost::stacktrace::stacktrace* trace = boost::get_error_info<errinfo_stacktrace>(e);
        ASSERT_NE(trace, nullptr);
        EXPECT_EQ(trace->size(), 100u);
    }
}

TEST(XeExceptionThrow, CanBeCapturedAndRethrownOnAnotherThread)
{
    boost::exception_ptr captured;
    try
    {
        throwFromNamedFunction("crossing threads");
    }
    catch (...)
    {
        captured = boost::current_exception();
    }
    ASSERT_TRUE(captured);

    std::string seen;
    std::thread other([&] {
        try
        {
            boost::rethrow_exception(captured);
        }
        catch (const XeException& e)
        {
            seen = std::string(e.what()) + "|" + (boost::get_error_info<errinfo_stacktrace>(e) ? "trace" : "none");
        }
    });
    other.join();
    EXPECT_EQ(seen, "crossing threads|trace");
}

TEST(XeEventPumpErrorTypes, PrefixTheirTextAndCatchAsTheirBases)
{
    struct Case
    {
        std::function<void()> raise;
        std::string message;
        bool isListenError;
    };
    const std::vector<Case> cases = {
        {[] { XE_THROW(XeEventPumpsErrors::BadType("x")); }, "BadType: x", false},
        {[] { XE_THROW(XeEventPumpErrors::DupPumpName("x")); }, "DupPumpName: x", false},
        {[] { XE_THROW(XeEventPumpErrors::ListenError("x")); }, "x", true},
        {[] { XE_THROW(XeEventPumpErrors::Cycle("x")); }, "Cycle: x", true},
        {[] { XE_THROW(XeEventPumpErrors::DupListenerName("x")); }, "DupListenerName: x", true},
        {[] { XE_THROW(XeEventPumpErrors::OrderChange("x")); }, "OrderChange: x", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        bool caughtAsListenError = false;
        try
        {
            try
            {
                c.raise();
            }
            catch (const XeEventPumpErrors::ListenError& e)
            {
                caughtAsListenError = true;
                EXPECT_EQ(e.what(), c.message);
            }
        }
        catch (const XeException& e)
        {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(caughtAsListenError, c.isListenError);
    }
}

TEST(XeEventPumpErrorTypes, CopiesKeepMessageAndAttachedTrace)
{
    try
    {
        XE_THROW(XeEventPumpErrors::Cycle("loop"));
    }
    catch (const XeEventPumpErrors::Cycle& e)
    {
        const XeEventPumpErrors::Cycle copy(e);
        EXPECT_STREQ(copy.what(), "Cycle: loop");
        EXPECT_EQ(boost::get_error_info<errinfo_stacktrace>(copy), boost::get_error_info<errinfo_stacktrace>(e));
    }
}

TEST_F(ExceptionLogging, UnhandledExceptionRecordCarriesPlaceContextAndDiagnostics)
{
    struct Case
    {
        std::string context;
        std::string expectedHead;
    };
    const std::vector<Case> cases = {
        {"while pumping", "xecommon/loop.cpp(12): Unhandled exception caught in void run(): while pumping:\n"},
        {"", "xecommon/loop.cpp(12): Unhandled exception caught in void run():\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.context);
        mCapture->mRecords.clear();
        try
        {
            throwFromNamedFunction("loop failed");
        }
        catch (...)
        {
            reportUnhandledException("/src/orrin/xecommon/loop.cpp", 12, "void run()", c.context);
        }
        const auto records = mCapture->mRecords;
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].first, XeError::LEVEL_WARN);
        const std::string& text = records[0].second;
        EXPECT_TRUE(contains(text, "#XeException#")) << text;
        const std::string message = messageOf(text);
        EXPECT_EQ(message.substr(0, c.expectedHead.size()), c.expectedHead);
        EXPECT_TRUE(contains(message, "loop failed")) << message;
        EXPECT_TRUE(contains(message, "throwFromNamedFunction")) << message;
    }
}

TEST_F(ExceptionLogging, DiagnosticsOfForeignOrMissingExceptionsAreTheFixedSentence)
{
    try
    {
        throw 42;
    }
    catch (...)
    {
        reportUnhandledException("a.cpp", 1, "f", "");
    }
    // Called with no exception in flight, it must not terminate.
    reportUnhandledException("a.cpp", 2, "f", "");

    const auto records = mCapture->mRecords;
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records)
    {
        EXPECT_TRUE(contains(record.second, ":\nNo diagnostic information available.")) << record.second;
    }
}

TEST_F(ExceptionLogging, StandardExceptionsGetTheirDiagnostics)
{
    try
    {
        throw std::runtime_error("plain failure");
    }
    catch (...)
    {
        reportUnhandledException("a.cpp", 1, "f", "ctx");
    }
    const auto records = mCapture->mRecords;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(contains(records[0].second, "plain failure")) << records[0].second;
    EXPECT_FALSE(contains(records[0].second, "No diagnostic information available."));
}

TEST(ExceptionLoggingDeathTest, LevelsAboveErrorAreFatal)
{
    const auto logAt = [](int level) {
        // The hook sees every error record; echo it where the death test looks.
        XeError::setFatalHook([](const std::string& message) { fprintf(stderr, "fatal: %s\n", message.c_str()); });
        try
        {
            throw std::runtime_error("fatal failure");
        }
        catch (...)
        {
            log_unhandled_exception_(static_cast<XeError::ELevel>(level), "a.cpp", 1, "f", "ctx");
        }
    };
    EXPECT_DEATH(logAt(7), "fatal: a.cpp\\(1\\): Unhandled exception caught in f: ctx:\n.*fatal failure");
    EXPECT_DEATH(logAt(3), "fatal: a.cpp\\(1\\): Unhandled exception caught in f: ctx:");
    EXPECT_DEATH(failOnUnhandledException("a.cpp", 1, "f", "service thread"), "");
}

TEST_F(ExceptionLogging, FilterLetsOrdinaryExceptionsThroughAndHandlesFaults)
{
    struct Case
    {
        std::uint32_t code;
        int verdict;
    };
    const std::vector<Case> cases = {
        {0xE06D7363u, EXCEPTION_CONTINUE_SEARCH}, // an ordinary C++ exception
        {0xC0000005u, EXCEPTION_EXECUTE_HANDLER}, // access violation
        {0xC00000FDu, EXCEPTION_EXECUTE_HANDLER}, // stack overflow
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(msc_exception_filter(c.code, nullptr), c.verdict) << c.code;
    }
    const auto records = mCapture->mRecords;
    ASSERT_EQ(records.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_EQ(records[i].first, XeError::LEVEL_WARN);
        const std::string expected = "SEH Exception handled (that probably shouldn't be): Code "
                                     + std::to_string(cases[i].code) + "\n Stack trace: \n";
        EXPECT_TRUE(contains(records[i].second, expected)) << records[i].second;
    }
}
