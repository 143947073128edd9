#include "xesdoutputbuffer.h"

#include "xeuuid.h"

#include <locale>

namespace
{
// Flags that change how `<<` prints a number; with none of them set (and
// decimal or no base chosen) it prints what to_chars or printf's %g give.
constexpr std::ios::fmtflags kNumberFlags = std::ios::basefield | std::ios::floatfield |
                                            std::ios::adjustfield | std::ios::showbase |
                                            std::ios::showpoint | std::ios::showpos | std::ios::uppercase;

bool printsPlainNumbers(const std::ostream& ostr)
{
    const std::ios::fmtflags flags = ostr.flags() & kNumberFlags;
    if (flags != std::ios::dec && flags != std::ios::fmtflags{})
    {
        return false;
    }
    // Another locale may group digits or use another decimal point.
    return ostr.getloc() == std::locale::classic();
}
} // namespace

XeSDOutputBuffer::XeSDOutputBuffer(std::ostream& ostr)
    : mStream(ostr), mPlainNumbers(printsPlainNumbers(ostr)), mWidthPending(ostr.width() != 0)
{
    mText.reserve(kFlushSize + 1024);
}

XeSDOutputBuffer::~XeSDOutputBuffer()
{
    flush();
}

void XeSDOutputBuffer::flush()
{
    if (!mText.empty())
    {
        mStream.write(mText.data(), static_cast<std::streamsize>(mText.size()));
        mText.clear();
    }
}

void XeSDOutputBuffer::insertFirst(std::string_view text)
{
    flush();
    mStream << text;
    mWidthPending = false;
}

void XeSDOutputBuffer::real(double value)
{
    if (!mPlainNumbers || mWidthPending)
    {
        flush();
        mStream << value;
        mWidthPending = false;
        return;
    }
    // What `<<` prints for a double without float flags: printf's %g at the
    // stream's precision (6 when negative). to_chars gives the same digits.
    const std::streamsize precision = mStream.precision() < 0 ? 6 : mStream.precision();
    char digits[512];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::general,
                                      static_cast<int>(precision));
    if (result.ec != std::errc())
    {
        flush();
        mStream << value;
        return;
    }
    write(digits, static_cast<std::size_t>(result.ptr - digits));
}

void XeSDOutputBuffer::uuid(const XeUUID& id)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[XeUUID::UUID_STR_LENGTH];
    std::size_t at = 0;
    for (std::size_t i = 0; i < XeUUID::UUID_BYTES; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
        {
            digits[at++] = '-';
        }
        digits[at++] = kDigits[id.mData[i] >> 4];
        digits[at++] = kDigits[id.mData[i] & 0x0F];
    }
    text(std::string_view(digits, sizeof(digits)));
}
