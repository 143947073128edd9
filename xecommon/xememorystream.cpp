#include "xememorystream.h"

XeMemoryStreamBuf::XeMemoryStreamBuf(const std::uint8_t* start, std::int32_t length)
{
    // The get area only ever reads; the standard interface wants char*.
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(start));
    const std::int32_t size = (begin && length > 0) ? length : 0;
    setg(begin, begin, begin + size);
}

XeMemoryStreamBuf::int_type XeMemoryStreamBuf::underflow()
{
    if (gptr() && gptr() < egptr())
    {
        // to_int_type keeps a 0xFF byte apart from end-of-file.
        return traits_type::to_int_type(*gptr());
    }
    return traits_type::eof();
}

XeMemoryStream::XeMemoryStream(const std::uint8_t* start, std::int32_t length)
    : std::istream(nullptr), mStreamBuf(start, length)
{
    rdbuf(&mStreamBuf);
}
