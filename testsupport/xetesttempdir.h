#pragma once

// A fresh directory under the system's temporary folder for a test, removed
// with everything in it when the test is done.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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
