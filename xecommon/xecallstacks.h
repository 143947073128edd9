#pragma once

// A bounded trail of marks (function and line) that busy code leaves as it
// runs. A worker that catches an unexpected exception prints the trail into
// the log, so the log shows the path that led there. The application clears
// it once per frame.
//
// Tracing never blocks: add and print give up silently when another thread
// holds the trail.

#include <cstddef>
#include <string_view>

namespace XeError
{
class XeCallStacks
{
public:
    // The trail is emptied when a mark arrives with this many already kept.
    static constexpr std::size_t MAX_MARKS = 512;

    // Appends "<function> line <line> ".
    static void add(std::string_view function, int line);
    // Writes the trail into the log, newest first between two banners, and
    // empties it. An empty trail writes nothing.
    static void print();
    // Empties the trail, waiting for other threads.
    static void clear();
};
} // namespace XeError
