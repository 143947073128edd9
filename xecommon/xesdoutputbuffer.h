#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class XeUUID;

// Collects the text of one formatter call and hands it to the stream in large
// writes, instead of one stream operation per token.
//
// The bytes are exactly what inserting each token with `<<` would give:
// numbers are written here only while the stream's flags and locale would
// print them plainly (decimal, no sign or padding flags, the classic locale);
// otherwise they go through the stream itself. A field width set on the
// stream applies, as for `<<`, to the first text or number written, which
// therefore goes through the stream too.
class XeSDOutputBuffer
{
public:
    explicit XeSDOutputBuffer(std::ostream& ostr);
    ~XeSDOutputBuffer();
    XeSDOutputBuffer(const XeSDOutputBuffer&) = delete;
    XeSDOutputBuffer& operator=(const XeSDOutputBuffer&) = delete;

    std::ostream& stream() { return mStream; }
    // Whether the stream's flags and locale print numbers plainly.
    bool plainNumbers() const { return mPlainNumbers; }

    // Bytes as `put` and `write` give them; a field width does not apply.
    void put(char c)
    {
        if (mPos == mEnd)
        {
            flush();
        }
        *mPos++ = c;
    }
    void write(const char* bytes, std::size_t length)
    {
        // An empty range may come without storage (a null pointer).
        if (length == 0)
        {
            return;
        }
        if (static_cast<std::size_t>(mEnd - mPos) < length)
        {
            spill(bytes, length);
            return;
        }
        std::memcpy(mPos, bytes, length);
        mPos += length;
    }
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

    // Text as `<<` gives it.
    void text(std::string_view text)
    {
        if (text.empty() && !mWidthPending)
        {
            return;
        }
        if (mWidthPending)
        {
            insertFirst(text);
            return;
        }
        write(text);
    }
    void text(char c)
    {
        if (mWidthPending)
        {
            insertFirst(std::string_view(&c, 1));
            return;
        }
        put(c);
    }
    // `n` spaces of indentation, as text (so even none takes a pending
    // field width, as inserting an empty indentation string did).
    void spaces(std::size_t n)
    {
        static constexpr std::string_view kSpaces = "                                ";
        if (n == 0 && !mWidthPending)
        {
            return;
        }
        do
        {
            const std::size_t piece = n < kSpaces.size() ? n : kSpaces.size();
            text(kSpaces.substr(0, piece));
            n -= piece;
        } while (n > 0);
    }

    // An integer as `<<` gives it.
    template <typename Integer> void number(Integer value)
    {
        if (!mPlainNumbers || mWidthPending)
        {
            flush();
            mStream << value;
            mWidthPending = false;
            return;
        }
        if (mEnd - mPos < 24)
        {
            flush();
        }
        mPos = std::to_chars(mPos, mEnd, value).ptr;
    }

    // A Real as `<<` gives it: the stream's precision in the shortest of
    // fixed and exponent notation.
    void real(double value);

    // The id's 36-character text form (lower-case digits), as text.
    void uuid(const XeUUID& id);

    // Hands everything collected so far to the stream; further tokens may
    // then go straight to it.
    void flush();

private:
    void spill(const char* bytes, std::size_t length);
    static void writeUUID(char* digits, const XeUUID& id);
    void insertFirst(std::string_view text);

    static constexpr std::size_t kSize = 64 * 1024;

    std::ostream& mStream;
    std::unique_ptr<char[]> mStorage;
    char* mPos;
    char* mEnd;
    bool mPlainNumbers;
    bool mWidthPending;
};
