#pragma once

// A shader manager for tests, standing in for the application's: it fills
// the reserved names once, registers itself while it lives, takes its
// shader files from a directory the test names and counts uniform updates.

#include "xeshadermgr.h"

#include <string>

class XeTestShaderMgr : public XeShaderMgr
{
public:
    explicit XeTestShaderMgr(std::string shaderDirPrefix = std::string())
        : mPrefix(std::move(shaderDirPrefix)), mPrevious(sRegisteredInstance)
    {
        initAttribsAndUniforms();
        sRegisteredInstance = this;
    }
    ~XeTestShaderMgr() override { sRegisteredInstance = mPrevious; }

    // As the application does: the tables are filled only once.
    void initAttribsAndUniforms() override
    {
        if (mReservedAttribNames.empty())
        {
            XeShaderMgr::initAttribsAndUniforms();
        }
    }
    std::string getShaderDirPrefix() override { return mPrefix; }
    void updateShaderUniforms(XeGLSLShader*) override { ++mUniformUpdates; }

    std::string mPrefix;
    int mUniformUpdates = 0;

private:
    XeShaderMgr* mPrevious;
};
