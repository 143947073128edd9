#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>

// A stream buffer reading a caller-owned block of memory without copying it.
// The memory must outlive the buffer.
class XeMemoryStreamBuf : public std::streambuf
{
public:
    XeMemoryStreamBuf(const std::uint8_t* start, std::int32_t length);

protected:
    int_type underflow() override;
};

// An input stream over a caller-owned block of memory.
class XeMemoryStream : public std::istream
{
public:
    XeMemoryStream(const std::uint8_t* start, std::int32_t length);

private:
    XeMemoryStreamBuf mStreamBuf;
};
