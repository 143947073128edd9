#include "xestacktrace.h"

#include <boost/stacktrace.hpp>

#include <mutex>

namespace
{

// Symbols count as available when the probe can name the function it runs
// in: a stripped binary gives addresses without names.
BOOST_NOINLINE bool probeSymbols()
{
    const boost::stacktrace::stacktrace here(0, 1);
    return !here.empty() && !here[0].name().empty();
}

bool symbolsAvailable()
{
    static const bool available = probeSymbols();
    return available;
}

std::string frameLine(const boost::stacktrace::frame& frame)
{
    std::string line;
    const std::string name = frame.name();
    if (!name.empty())
    {
        line = name + " ";
    }
    const std::size_t sourceLine = frame.source_line();
    if (sourceLine != 0)
    {
        const std::string file = frame.source_file();
        const std::size_t slash = file.find_last_of("/\\");
        line += (slash == std::string::npos ? file : file.substr(slash + 1));
        line += ":" + std::to_string(sourceLine);
    }
    return line;
}

// The symbol reader keeps state of its own; one capture at a time.
std::mutex sCaptureMutex;

} // namespace

BOOST_NOINLINE bool getCallStackLines(std::vector<std::string>& lines)
{
    std::lock_guard<std::mutex> lock(sCaptureMutex);
    if (!symbolsAvailable())
    {
        lines.emplace_back(XE_STACK_TRACE_FAILED_LINE);
        return false;
    }
    // Frame 0 is this function, frame 1 its caller.
    const boost::stacktrace::stacktrace trace(2, XE_STACK_TRACE_MAX_FRAMES);
    for (const boost::stacktrace::frame& frame : trace)
    {
        lines.push_back(frameLine(frame));
    }
    return true;
}
