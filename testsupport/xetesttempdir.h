#pragma once

// A fresh directory under the system's temporary folder for a test, removed
// with everything in it when the test is done; and whole files written and
// read back as bytes.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

// Writes the bytes as the whole file, replacing what was there.
inline void writeTestFile(const std::string& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// The whole file as bytes; empty when it cannot be read.
inline std::string readTestFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempTestDir
{
public:
    TempTestDir() = default;
    ~TempTestDir() { remove(); }
    TempTestDir(const TempTestDir&) = delete;
    TempTestDir& operator=(const TempTestDir&) = delete;

    // Makes "<prefix>-XXXXXX" with a unique ending; false when that fails.
    bool create(const std::string& prefix)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
        {
            return false;
        }
        mDir = pattern;
        return true;
    }

    void remove()
    {
        if (!mDir.empty())
        {
            std::error_code ec;
            std::filesystem::remove_all(mDir, ec);
            mDir.clear();
        }
    }

    const std::string& dir() const { return mDir; }
    std::string path(const std::string& name) const
    {
        return (std::filesystem::path(mDir) / name).string();
    }

private:
    std::string mDir;
};
