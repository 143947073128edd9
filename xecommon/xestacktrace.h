#pragma once

// Readable call stacks for diagnostic logs: one text line per frame, holding
// the function's name and the source file and line where they are known.

#include <string>
#include <vector>

// Appended in place of the frames when the program's symbols cannot be read.
inline constexpr const char* XE_STACK_TRACE_FAILED_LINE =
    "Stack Trace Failed.  PDB symbol info not loaded";

// The most frames one capture reports.
inline constexpr int XE_STACK_TRACE_MAX_FRAMES = 32;

// Appends the calling thread's call stack, innermost frame first, leaving
// out this function and its caller: up to 32 lines, one per frame, each
// "<function> <file>:<line>" with whatever part is known (a frame with
// neither gives an empty line). Returns false, after appending only the
// failure line, when symbols are not available; that is decided once per
// process. Nothing already in the vector is removed.
bool getCallStackLines(std::vector<std::string>& lines);
