#pragma once

// Test helpers: a directory object with fixed roots under a fresh temporary
// directory, installed as gDirectoryp while it lives, and small file helpers.

#include "xedir.h"
#include "xefile.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// The platform operations answer from the real file system; the roots are
// fixed: <root>/user (roaming), <root>/local (cache), <root>/tmp, <root>/ro
// (read-only data), <root>/bin (executable).
class TestDir : public XeDir
{
public:
    explicit TestDir(const std::string& root)
    {
        mOSUserDir = root + "/user";
        mOSCacheDir = root + "/local";
        mTempDir = root + "/tmp";
        mAppRODataDir = root + "/ro";
        mExecutableDir = root + "/bin";
        mWorkingDir = root;
        mSkinBaseDir = mAppRODataDir + "/skins";
    }

    void initAppDirs(const std::string& app_name, const std::string& ro_dir) override
    {
        if (!ro_dir.empty())
        {
            mAppRODataDir = ro_dir;
        }
        mAppName = app_name;
        mOSUserAppDir = joinPath(mOSUserDir, app_name);
    }
    bool getNextFileInDir(const std::string&, const std::string&, std::string& fname) override
    {
        fname.clear();
        return false;
    }
    std::string getCurPath() override { return mWorkingDir; }
    bool fileExists(const std::string& filename) const override
    {
        xestat st;
        return XeFile::stat(filename, &st) == 0;
    }
    std::string getPluginLauncher() override { return mExecutableDir + "/plugin"; }
    std::string getPluginFilename(const std::string& base) override { return mExecutableDir + "/" + base; }

    void setDefaultCacheDir(const std::string& dir) { mDefaultCacheDir = dir; }
    void setOSCacheDir(const std::string& dir) { mOSCacheDir = dir; }
    void setOSUserAppDir(const std::string& dir) { mOSUserAppDir = dir; }
};

// A fresh temporary directory (removed afterwards) and a TestDir over it,
// installed as gDirectoryp, with the application "App" set up.
class TestDirFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mTemp.create("xedir"));
        mDir = std::make_unique<TestDir>(mRoot);
        mDir->initAppDirs("App", "");
        mPrevious = gDirectoryp;
        gDirectoryp = mDir.get();
    }
    void TearDown() override
    {
        gDirectoryp = mPrevious;
        mDir.reset();
        mTemp.remove();
    }

    std::string path(const std::string& relative) const { return mRoot + "/" + relative; }
    void makeDir(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }
    void makeFile(const std::string& relative, const std::string& text = "x") const
    {
        std::ofstream(path(relative)) << text;
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(path(relative)); }

    TempTestDir mTemp;
    const std::string& mRoot = mTemp.dir();
    std::unique_ptr<TestDir> mDir;
    XeDir* mPrevious = nullptr;
};
