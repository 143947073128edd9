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
    : mStream(ostr),
      mStorage(new char[kSize]),
      mPos(mStorage.get()),
      mEnd(mStorage.get() + kSize),
      mPlainNumbers(printsPlainNumbers(ostr)),
      mWidthPending(ostr.width() != 0)
{
}

XeSDOutputBuffer::~XeSDOutputBuffer()
{
    flush();
}

void XeSDOutputBuffer::flush()
{
    if (mPos != mStorage.get())
    {
        mStream.write(mStorage.get(), mPos - mStorage.get());
        mPos = mStorage.get();
    }
}

void XeSDOutputBuffer::spill(const char* bytes, std::size_t length)
{
    flush();
    if (length >= kSize)
    {
        mStream.write(bytes, static_cast<std::streamsize>(length));
        return;
    }
    std::memcpy(mPos, bytes, length);
    mPos += length;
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
    if (mEnd - mPos < 512)
    {
        flush();
    }
    const auto result = std::to_chars(mPos, mEnd, value, std::chars_format::general, static_cast<int>(precision));
    if (result.ec != std::errc())
    {
        flush();
        mStream << value;
        return;
    }
    mPos = result.ptr;
}

void XeSDOutputBuffer::uuid(const XeUUID& id)
{
    if (mWidthPending || mEnd - mPos < static_cast<std::ptrdiff_t>(XeUUID::UUID_STR_LENGTH))
    {
        char digits[XeUUID::UUID_STR_LENGTH];
        writeUUID(digits, id);
        text(std::string_view(digits, sizeof(digits)));
        return;
    }
    writeUUID(mPos, id);
    mPos += XeUUID::UUID_STR_LENGTH;
}

void XeSDOutputBuffer::writeUUID(char* digits, const XeUUID& id)
{
    static constexpr char kDigits[] = "0123456789abcdef";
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
}
