#pragma once

// The program's exception base and the throwing convention.
//
// Every exception type of the program derives from XeException, which is both
// a std::runtime_error (what() is the thrower's message) and a boost::exception
// (attached items and the throw location). Throw with XE_THROW so that the
// stack trace and the location travel with the object and the exception can be
// captured and re-thrown on another thread or coroutine:
//
//     XE_THROW(XeException("queue closed"));

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>
#include <boost/stacktrace/stacktrace_fwd.hpp>
#include <boost/throw_exception.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "xeerror.h"

class XeException : public std::runtime_error, public boost::exception
{
public:
    explicit XeException(const std::string& what) : std::runtime_error(what) {}
};

// A failure after which the program can go on: loops, pools and coroutines
// catch it, log it as unhandled and carry on with their next piece of work,
// where any other exception would end them.
class XeContinueError : public XeException
{
public:
    explicit XeContinueError(const std::string& what) : XeException(what) {}
};

// The stack trace taken at the throw, as an attached item.
using errinfo_stacktrace = boost::error_info<struct errinfo_stacktrace_, boost::stacktrace::stacktrace>;

// Captures the caller's call stack (at most 100 frames, this function's own
// frame left out) and attaches it to the exception.
void attachStackTrace(boost::exception& exc);

#define XE_THROW(exc)                                      \
    do                                                     \
    {                                                      \
        auto xe_thrown_exception_ = (exc);                 \
        attachStackTrace(xe_thrown_exception_);            \
        BOOST_THROW_EXCEPTION(xe_thrown_exception_);       \
    } while (0)

// Logs the exception currently being handled, with its full diagnostic text.
// Levels above error are taken as error; an error record ends the process.
void log_unhandled_exception_(XeError::ELevel level, const char* file, int line,
                              const char* func, const std::string& context);

// For loops that survive a failed iteration: logs a warning and returns.
inline void reportUnhandledException(const char* file, int line, const char* func,
                                     const std::string& context = {})
{
    log_unhandled_exception_(XeError::LEVEL_WARN, file, line, func, context);
}

// For places where nothing sensible can continue: logs an error, which ends the
// process.
inline void failOnUnhandledException(const char* file, int line, const char* func,
                                     const std::string& context = {})
{
    log_unhandled_exception_(XeError::LEVEL_ERROR, file, line, func, context);
}

// Verdicts of a structured-exception filter.
constexpr int EXCEPTION_CONTINUE_SEARCH = 0;
constexpr int EXCEPTION_EXECUTE_HANDLER = 1;

// The code under which the compiler raises ordinary C++ exceptions as
// structured exceptions.
constexpr std::uint32_t XE_CXX_EXCEPTION_CODE = 0xE06D7363;

// Sorts hardware faults from ordinary exceptions: logs a warning with the
// current stack and answers EXCEPTION_CONTINUE_SEARCH for an ordinary exception
// (so it reaches its own handler) and EXCEPTION_EXECUTE_HANDLER for anything
// else. This platform has no structured exceptions and installs no handler
// that would call it, so ordinary exceptions are never intercepted; the
// function is kept for guarded regions that turn a fault code into an
// ordinary exception.
int msc_exception_filter(std::uint32_t code, void* exception_info);
