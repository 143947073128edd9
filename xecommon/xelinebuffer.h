#pragma once

// Interface of anything that collects text lines: the log's line-buffer
// recorder writes to one, and bounded buffers and on-screen consoles
// implement it.

#include <string>

class XeLineBuffer
{
public:
    virtual ~XeLineBuffer() = default;
    // Removes every line.
    virtual void clearLines() = 0;
    // Takes one line of UTF-8 text.
    virtual void appendLine(const std::string& utf8line) = 0;
};
