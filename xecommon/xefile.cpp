#include "xefile.h"

#include "xeerror.h"

#include <vector>

namespace
{
constexpr std::size_t COPY_BUFFER_SIZE = 16384;
constexpr std::size_t READ_CHUNK_SIZE = 65536;
} // namespace

std::FILE* XeFile::fopen(const std::string& filename, const char* accessmode)
{
    // File names are UTF-8 and the C library opens them as they are.
    return std::fopen(filename.c_str(), accessmode);
}

int XeFile::close(std::FILE* file)
{
    return file ? std::fclose(file) : 0;
}

bool XeFile::copy(const std::string& from, const std::string& to)
{
    std::FILE* in = XeFile::fopen(from, "rb");
    if (!in)
    {
        return false;
    }
    std::FILE* out = XeFile::fopen(to, "wb");
    if (!out)
    {
        XeFile::close(in);
        return false;
    }

    bool copied = true;
    std::vector<char> buffer(COPY_BUFFER_SIZE);
    while (true)
    {
        const std::size_t nread = std::fread(buffer.data(), 1, buffer.size(), in);
        if (nread == 0)
        {
            break;
        }
        if (std::fwrite(buffer.data(), 1, nread, out) < nread)
        {
            XE_WARNS("XeFile") << "Short write";
            copied = false;
            break;
        }
    }
    // A write that only fails when the buffered data reaches the disk is a
    // short write too.
    if (XeFile::close(out) != 0 && copied)
    {
        XE_WARNS("XeFile") << "Short write";
        copied = false;
    }
    XeFile::close(in);
    return copied;
}

std::string XeFile::getContents(const std::string& filename)
{
    std::string contents;
    std::FILE* fp = XeFile::fopen(filename, "rb");
    if (!fp)
    {
        return contents;
    }
    // The size is only a hint: read to the end, so that a file of any size (or
    // one that grows meanwhile, or reports no size) is not cut short.
    if (std::fseek(fp, 0, SEEK_END) == 0)
    {
        const long size = std::ftell(fp);
        if (size > 0)
        {
            contents.reserve(static_cast<std::size_t>(size));
        }
    }
    std::fseek(fp, 0, SEEK_SET);
    std::vector<char> buffer(READ_CHUNK_SIZE);
    std::size_t nread = 0;
    while ((nread = std::fread(buffer.data(), 1, buffer.size(), fp)) > 0)
    {
        contents.append(buffer.data(), nread);
    }
    XeFile::close(fp);
    return contents;
}

bool XeFile::isdir(const std::string& filename)
{
    xestat st;
    return XeFile::stat(filename, &st) == 0 && S_ISDIR(st.st_mode);
}

bool XeFile::isfile(const std::string& filename)
{
    xestat st;
    return XeFile::stat(filename, &st) == 0 && S_ISREG(st.st_mode);
}

xeifstream::xeifstream(const std::string& filename, std::ios_base::openmode mode)
{
    open(filename, mode);
}

void xeifstream::open(const std::string& filename, std::ios_base::openmode mode)
{
    // Other readers and writers may share the file: that is the default here.
    std::ifstream::open(filename, mode | std::ios_base::in);
}

xeofstream::xeofstream(const std::string& filename, std::ios_base::openmode mode)
{
    open(filename, mode);
}

void xeofstream::open(const std::string& filename, std::ios_base::openmode mode)
{
    std::ofstream::open(filename, mode | std::ios_base::out);
}

cat_streambuf::int_type cat_streambuf::underflow()
{
    if (gptr() < egptr())
    {
        return traits_type::to_int_type(*gptr());
    }
    while (!mInputs.empty())
    {
        std::streambuf* input = mInputs.front();
        const std::streamsize got = input ? input->sgetn(mBuffer, BUFFER_SIZE) : 0;
        if (got > 0)
        {
            setg(mBuffer, mBuffer, mBuffer + got);
            return traits_type::to_int_type(*gptr());
        }
        // This input is used up; go on with the next.
        mInputs.pop_front();
    }
    setg(mBuffer, mBuffer, mBuffer);
    return traits_type::eof();
}
