#pragma once

// The process's shader manager: it finds, preprocesses and compiles GLSL
// files (remembering the compiled shared "feature" objects by file name),
// attaches the feature objects a program's flags ask for, links programs,
// owns the reserved attribute and uniform names that tie programs to the
// renderer, and keeps a disk cache of linked program binaries. The
// application derives its own manager from it and registers that one.

#include "xeuuid.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

class XeGLSLShader;

class XeShaderMgr
{
public:
    // One cached program binary.
    struct XeProgramBinaryEntry
    {
        std::int32_t mSize = 0;
        std::uint32_t mFormat = 0;
        // Seconds since the epoch of the last write or load.
        float mLastUsed = 0.f;
    };

    // The text handed to GL for one file: the version line (may be empty)
    // and the generated lines placed into the file.
    struct XeShaderPreamble
    {
        std::string mVersionLine;
        bool mPrecisionLines = false;
        std::vector<std::string> mExtraCode;
    };

    XeShaderMgr();
    virtual ~XeShaderMgr();
    XeShaderMgr(const XeShaderMgr&) = delete;
    XeShaderMgr& operator=(const XeShaderMgr&) = delete;

    virtual void initAttribsAndUniforms();
    // The path to which a level number, "/" and a file name are appended.
    virtual std::string getShaderDirPrefix() = 0;
    virtual void updateShaderUniforms(XeGLSLShader* shader) = 0;

    // The registered manager; fatal when the application made none.
    static XeShaderMgr* instance();

    // Loads and compiles one file with the defines at the level, falling
    // back to lower levels; 0 on failure. The level may be lowered.
    std::uint32_t loadShaderFile(const std::string& filename, std::int32_t& shaderLevel, std::uint32_t type,
                                 const std::map<std::string, std::string>* defines = nullptr,
                                 std::int32_t textureIndexChannels = -1);
    bool attachShaderFeatures(XeGLSLShader* shader);
    bool linkProgramObject(std::uint32_t program, bool suppressErrors = false);
    void dumpObjectLog(std::uint32_t object, bool isError = true, const std::string& filename = std::string());
    void dumpShaderSource(std::uint32_t count, const char* const* lines);

    // The version line and the generated code for a shader of that type.
    static XeShaderPreamble buildPreamble(std::uint32_t type, const std::map<std::string, std::string>* defines,
                                          std::int32_t textureIndexChannels, std::int32_t glslMajor,
                                          std::int32_t glslMinor, bool isNVIDIA, bool isAMD);
    // The whole text handed to GL: the version line, the file lines up to
    // the first "[EXTRA_CODE_HERE]" line, the generated code in place of
    // that line, then the rest; without a marker the code follows the
    // version line.
    static std::vector<std::string> assembleSource(const XeShaderPreamble& preamble,
                                                   const std::vector<std::string>& fileLines);

    // Program binary cache.
    void initShaderCache(bool enabled, const XeUUID& cacheVersion, const XeUUID& currentCacheVersion);
    void clearShaderCache();
    bool loadCachedProgramBinary(XeGLSLShader* shader);
    bool writeCachedProgramBinary(XeGLSLShader* shader);
    void persistShaderCacheMetadata();

    // Seconds since the epoch; tests replace it to age entries.
    std::function<std::time_t()> mClock = [] { return std::time(nullptr); };

    std::map<std::string, std::uint32_t> mVertexObjects;
    std::map<std::string, std::uint32_t> mFragmentObjects;
    std::vector<std::string> mReservedAttribNames;
    std::vector<std::string> mReservedUniformNames;
    std::map<XeUUID, XeProgramBinaryEntry> mProgramBinaries;
    bool mBinaryCacheReady = false;
    bool mBinaryCacheOn = false;
    std::string mBinaryCacheDir;

    static XeShaderMgr* sRegisteredInstance;

private:
    std::string binaryPath(const XeUUID& hash) const;
    std::string cacheDirPath() const;
    void dropEntry(const XeUUID& hash);
};
