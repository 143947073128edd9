#pragma once

// File operations on UTF-8 names, file streams opened by UTF-8 name, and an
// input stream buffer that reads several others in turn.

#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <ios>
#include <streambuf>
#include <string>

// The status record filled by XeFile::stat: the C library's own, so that the
// usual fields (st_mode, st_size, st_mtime, st_ctime) and S_IS* tests apply.
using xestat = struct ::stat;

class XeFile
{
public:
    // A C file opened with the given fopen mode, or null.
    static std::FILE* fopen(const std::string& filename, const char* accessmode);
    // fclose of the file; 0 for a null file.
    static int close(std::FILE* file);

    // True when the whole source was copied to the destination.
    static bool copy(const std::string& from, const std::string& to);
    // The whole file as bytes; empty when it cannot be opened.
    static std::string getContents(const std::string& filename);

    static bool isdir(const std::string& filename);
    static bool isfile(const std::string& filename);

    // An existing directory counts as success (0).
    static int mkdir(const std::string& filename, int perms = 0700);
    // The C library's result; a failure whose errno equals suppress_error is
    // not logged.
    static int remove(const std::string& filename, int suppress_error = 0);
    static int rename(const std::string& filename, const std::string& newname,
                      int suppress_error = 0);
    static int rmdir(const std::string& filename);
    // A missing file (ENOENT) fails without a warning.
    static int stat(const std::string& filename, xestat* filestatus);

    // The system temporary directory, ending in a "/".
    static const std::string& tmpdir();
};

// Input file stream opened by UTF-8 name; std::ios_base::in is always added.
class xeifstream : public std::ifstream
{
public:
    xeifstream() = default;
    explicit xeifstream(const std::string& filename,
                        std::ios_base::openmode mode = std::ios_base::in);
    void open(const std::string& filename,
              std::ios_base::openmode mode = std::ios_base::in);
};

// Output file stream opened by UTF-8 name; std::ios_base::out is always added.
class xeofstream : public std::ofstream
{
public:
    xeofstream() = default;
    explicit xeofstream(const std::string& filename,
                        std::ios_base::openmode mode = std::ios_base::out);
    void open(const std::string& filename,
              std::ios_base::openmode mode = std::ios_base::out);
};

// Reads the bytes of each given stream buffer in turn (input only). The
// buffers are not owned and must outlive this one.
class cat_streambuf : public std::streambuf
{
public:
    template <typename... Inputs>
    explicit cat_streambuf(Inputs... inputs) : mInputs{inputs...}
    {
        setg(mBuffer, mBuffer, mBuffer);
    }

protected:
    int_type underflow() override;

private:
    static constexpr std::streamsize BUFFER_SIZE = 1024;
    std::deque<std::streambuf*> mInputs;
    char mBuffer[BUFFER_SIZE];
};
