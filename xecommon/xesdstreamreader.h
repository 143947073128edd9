#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>

class XeUUID;

namespace xesd_detail
{
// Reaches the get area of any stream buffer through members that are
// protected only for naming outside a derived class.
struct GetArea : std::streambuf
{
    static char* next(std::streambuf* buffer) { return (buffer->*&GetArea::gptr)(); }
    static char* end(std::streambuf* buffer) { return (buffer->*&GetArea::egptr)(); }
    static void advance(std::streambuf* buffer, int count) { (buffer->*&GetArea::gbump)(count); }
};
} // namespace xesd_detail

// Reads an input stream through its stream buffer for the XeSD readers.
//
// Each call does what the std::istream member of the same name does, with the
// same stream state bits set in the same cases (a call on a stream that is
// not good fails it, the end of the input sets eofbit, and so on), but
// without building a stream sentry per character. Nothing is cached between
// calls, so the readers may mix these calls with the stream's own.
//
// The formatted reads (`extract`) do what `>>` does. They read the buffer
// directly only while the stream has the classic locale and the default
// decimal, white-space-skipping flags; otherwise they use `>>` itself.
class XeSDStreamReader
{
public:
    using traits = std::char_traits<char>;

    explicit XeSDStreamReader(std::istream& in) : mIn(in), mBuf(in.rdbuf()) {}

    std::istream& stream() { return mIn; }

    int get()
    {
        if (!mIn.good())
        {
            mIn.setstate(std::ios::failbit);
            return traits::eof();
        }
        const int c = mBuf->sbumpc();
        if (c == traits::eof())
        {
            mIn.setstate(std::ios::eofbit | std::ios::failbit);
        }
        return c;
    }

    int peek()
    {
        if (!mIn.good())
        {
            mIn.setstate(std::ios::failbit);
            return traits::eof();
        }
        const int c = mBuf->sgetc();
        if (c == traits::eof())
        {
            mIn.setstate(std::ios::eofbit);
        }
        return c;
    }

    void putback(char c)
    {
        mIn.clear(mIn.rdstate() & ~std::ios::eofbit);
        if (!mIn.good())
        {
            mIn.setstate(std::ios::failbit);
            return;
        }
        if (mBuf->sputbackc(c) == traits::eof())
        {
            mIn.setstate(std::ios::badbit);
        }
    }

    // The bytes the stream buffer holds ready (none when the stream is not
    // good), to be scanned in place; consume() takes the first `count` of
    // them as reading them one by one would.
    std::string_view buffered() const
    {
        if (!mIn.good())
        {
            return {};
        }
        const char* next = xesd_detail::GetArea::next(mBuf);
        const auto length = static_cast<size_t>(xesd_detail::GetArea::end(mBuf) - next);
        // consume() counts in int.
        return std::string_view(next, std::min<size_t>(length, 0x7FFFFFFF));
    }
    void consume(size_t count) { xesd_detail::GetArea::advance(mBuf, static_cast<int>(count)); }

    // As read(): fails the stream (eofbit and failbit) when fewer than
    // `count` bytes were there. Returns the bytes read.
    std::streamsize read(char* out, std::streamsize count)
    {
        if (!mIn.good())
        {
            mIn.setstate(std::ios::failbit);
            return 0;
        }
        // Small fields usually lie whole in the buffer.
        const char* next = xesd_detail::GetArea::next(mBuf);
        if (count > 0 && count <= xesd_detail::GetArea::end(mBuf) - next)
        {
            std::memcpy(out, next, static_cast<size_t>(count));
            consume(static_cast<size_t>(count));
            return count;
        }
        const std::streamsize got = mBuf->sgetn(out, count);
        if (got != count)
        {
            mIn.setstate(std::ios::eofbit | std::ios::failbit);
        }
        return got;
    }

    // Exactly `count` bytes into `out`, in pieces of at most 64 KiB, so a
    // declared length costs no more memory than the input really holds;
    // reads on after a short piece until nothing comes. A short result
    // leaves the stream failed.
    template <typename Bytes> int64_t readCounted(int64_t count, Bytes& out)
    {
        constexpr int64_t kPiece = 64 * 1024;
        out.clear();
        int64_t got = 0;
        while (got < count)
        {
            const int64_t want = std::min(kPiece, count - got);
            out.resize(static_cast<size_t>(got + want));
            const int64_t n = readFully(reinterpret_cast<char*>(out.data()) + got, want);
            got += n;
            if (n < want)
            {
                out.resize(static_cast<size_t>(got));
                mIn.setstate(std::ios::failbit);
                break;
            }
        }
        return got;
    }

    // As the stream tool readFully: reads on after a short read until
    // nothing more comes.
    int64_t readFully(char* out, int64_t count);

    // As `>> std::ws`: skips white space; the end of the input sets eofbit.
    void skipWhiteSpace();

    void extract(int32_t& value);
    void extract(double& value);
    void extract(XeUUID& value);

    // What the String conversion of XeSD gives for the text (`>>` of a
    // double on a string stream of it, which must take the whole text, else
    // 0), when the program's global locale is the classic one; false, with
    // nothing done, otherwise.
    static bool realFromText(std::string_view text, double& value);

    // The id of a 36-character text with hex digits in every place but the
    // four separators, as XeUUID reads it; false for any other text, which
    // the caller hands to XeUUID itself (for its warnings).
    static bool uuidFromText(std::string_view text, XeUUID& id);

private:
    bool plainFormatted();
    bool skipSpace(std::ios::iostate atEnd);
    // Whether the byte is white space in the classic locale.
    static bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    std::istream& mIn;
    std::streambuf* mBuf;
    // 0 not yet known, 1 plain, 2 not plain.
    int mPlain = 0;
    // The characters of the number being read.
    std::string mNumber;
};
