#include "xestreamtools.h"

std::istream& streamExpectText(std::istream& istr, const char* expected)
{
    if (!expected)
    {
        return istr;
    }
    for (const char* next = expected; *next; ++next)
    {
        if (istr.bad())
        {
            break;
        }
        // get() leaves the stream failed by itself at the end of the input.
        const std::istream::int_type c = istr.get();
        if (c != std::istream::traits_type::to_int_type(*next))
        {
            istr.setstate(std::ios::failbit);
            break;
        }
    }
    return istr;
}

int64_t readFully(std::istream& istr, char* buf, int64_t requested)
{
    // A negative count would make read() misbehave; nothing asked, nothing read.
    if (requested <= 0 || !buf)
    {
        return 0;
    }

    istr.read(buf, requested);
    int64_t got = istr.gcount();
    if (got == 0)
    {
        return 0;
    }
    while (got < requested)
    {
        if (istr.fail())
        {
            if (istr.bad())
            {
                break;
            }
            istr.clear();
        }
        istr.read(buf + got, requested - got);
        const int64_t more = istr.gcount();
        got += more;
        if (more == 0)
        {
            break;
        }
    }
    return got;
}
