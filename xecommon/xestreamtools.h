#pragma once

#include <cstdint>
#include <istream>

// Checks that the stream continues with the expected text, char by char and
// without skipping white space. A mismatch (the mismatching char is consumed)
// or an early end leaves the stream failed; nothing is thrown.
std::istream& streamExpectText(std::istream& istr, const char* expected);

// Reads up to requested bytes into buf, going on after recoverable failures
// (a failed but not bad stream is cleared and read again). Returns how many
// bytes were stored; a short count is the only report, and the stream is then
// left as its last read left it (end of file and fail at the end of input).
int64_t readFully(std::istream& istr, char* buf, int64_t requested);
