#include "xeexception.h"

#include <boost/exception/current_exception_cast.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/stacktrace.hpp>

#include <exception>
#include <sstream>

namespace
{
// Deep enough for any real failure, small enough to keep captures cheap.
constexpr std::size_t MAX_STACK_FRAMES = 100;

std::string unhandledDiagnostics()
{
    // Looking into the handled exception rethrows it: with nothing in flight
    // that would terminate the process.
    if (std::current_exception()
        && (boost::current_exception_cast<const boost::exception>()
            || boost::current_exception_cast<const std::exception>()))
    {
        return boost::current_exception_diagnostic_information();
    }
    return "No diagnostic information available.";
}

std::string unhandledMessage(const char* file, int line, const char* func, const std::string& context)
{
    std::ostringstream out;
    out << XeError::shortSourcePath(file ? file : "") << "(" << line
        << "): Unhandled exception caught in " << (func ? func : "");
    if (!context.empty())
    {
        out << ": " << context;
    }
    out << ":\n" << unhandledDiagnostics();
    return out.str();
}
} // namespace

void attachStackTrace(boost::exception& exc)
{
    // Skip one frame: this function's own.
    exc << errinfo_stacktrace(boost::stacktrace::stacktrace(1, MAX_STACK_FRAMES));
}

void log_unhandled_exception_(XeError::ELevel level, const char* file, int line,
                              const char* func, const std::string& context)
{
    // One statement per level, so each has its own call site and decision;
    // the text is only built when the statement is enabled.
    if (level <= XeError::LEVEL_DEBUG)
    {
        XE_DEBUGS("XeException") << unhandledMessage(file, line, func, context);
    }
    else if (level == XeError::LEVEL_INFO)
    {
        XE_INFOS("XeException") << unhandledMessage(file, line, func, context);
    }
    else if (level == XeError::LEVEL_WARN)
    {
        XE_WARNS("XeException") << unhandledMessage(file, line, func, context);
    }
    else
    {
        XE_ERRS("XeException") << unhandledMessage(file, line, func, context);
    }
}

int msc_exception_filter(std::uint32_t code, void* /*exception_info*/)
{
    const std::string stack = boost::stacktrace::to_string(boost::stacktrace::stacktrace());
    XE_WARNS() << "SEH Exception handled (that probably shouldn't be): Code " << code
               << "\n Stack trace: \n" << stack;
    return code == XE_CXX_EXCEPTION_CODE ? EXCEPTION_CONTINUE_SEARCH : EXCEPTION_EXECUTE_HANDLER;
}
