#pragma once

// A GL dispatch for tests: it forwards to the real GL library unless told
// otherwise, writes down the state-changing calls, and answers the queries
// a test injected (driver strings, limits, pending errors, window-system
// extensions, GPU association data). Installed while it lives.

#include "xegldispatch.h"

#include <cstdint>
#include <deque>
#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

class XeTestGLDispatch : public XeGLDispatch
{
public:
    XeTestGLDispatch() { XeGLDispatch::install(this); }
    ~XeTestGLDispatch() override { XeGLDispatch::install(nullptr); }
    XeTestGLDispatch(const XeTestGLDispatch&) = delete;
    XeTestGLDispatch& operator=(const XeTestGLDispatch&) = delete;

    const unsigned char* getString(std::uint32_t name) override
    {
        const auto found = mStrings.find(name);
        if (found == mStrings.end())
        {
            return XeGLDispatch::getString(name);
        }
        return found->second ? reinterpret_cast<const unsigned char*>(found->second->c_str()) : nullptr;
    }
    const unsigned char* getStringi(std::uint32_t name, std::uint32_t index) override
    {
        if (mIndexedExtensions && name == 0x1F03 /* GL_EXTENSIONS */)
        {
            return index < mIndexedExtensions->size()
                       ? reinterpret_cast<const unsigned char*>((*mIndexedExtensions)[index].c_str())
                       : nullptr;
        }
        return XeGLDispatch::getStringi(name, index);
    }
    void getIntegerv(std::uint32_t name, std::int32_t* values) override
    {
        if (mIndexedExtensions && name == 0x821D /* GL_NUM_EXTENSIONS */)
        {
            *values = static_cast<std::int32_t>(mIndexedExtensions->size());
            return;
        }
        const auto array = mIntegerArrays.find(name);
        if (array != mIntegerArrays.end())
        {
            std::copy(array->second.begin(), array->second.end(), values);
            return;
        }
        const auto found = mIntegers.find(name);
        if (found != mIntegers.end())
        {
            *values = found->second;
            return;
        }
        XeGLDispatch::getIntegerv(name, values);
    }
    void getFloatv(std::uint32_t name, float* values) override
    {
        const auto found = mFloats.find(name);
        if (found != mFloats.end())
        {
            *values = found->second;
            return;
        }
        XeGLDispatch::getFloatv(name, values);
    }
    std::uint32_t getError() override
    {
        if (!mErrors.empty())
        {
            const std::uint32_t code = mErrors.front();
            mErrors.pop_front();
            return code;
        }
        return mUseRealErrors ? XeGLDispatch::getError() : 0;
    }
    void enable(std::uint32_t capability) override
    {
        mCalls.push_back("enable " + std::to_string(capability));
        XeGLDispatch::enable(capability);
    }
    void disable(std::uint32_t capability) override
    {
        mCalls.push_back("disable " + std::to_string(capability));
        XeGLDispatch::disable(capability);
    }
    void depthFunc(std::uint32_t func) override
    {
        mCalls.push_back("depthFunc " + std::to_string(func));
        XeGLDispatch::depthFunc(func);
    }
    void depthMask(bool write) override
    {
        mCalls.push_back(std::string("depthMask ") + (write ? "1" : "0"));
        XeGLDispatch::depthMask(write);
    }
    void genBuffers(std::int32_t count, std::uint32_t* names) override
    {
        mCalls.push_back("genBuffers " + std::to_string(count));
        XeGLDispatch::genBuffers(count, names);
    }
    void deleteBuffers(std::int32_t count, const std::uint32_t* names) override
    {
        mCalls.push_back("deleteBuffers " + std::to_string(count));
        mDeletedNames.insert(mDeletedNames.end(), names, names + count);
        XeGLDispatch::deleteBuffers(count, names);
    }
    void bufferData(std::uint32_t target, std::intptr_t size, const void* data, std::uint32_t usage) override
    {
        mCalls.push_back("bufferData " + std::to_string(target) + " " + std::to_string(size));
        XeGLDispatch::bufferData(target, size, data, usage);
    }
    void bufferSubData(std::uint32_t target, std::intptr_t offset, std::intptr_t size, const void* data) override
    {
        mCalls.push_back("bufferSubData " + std::to_string(target) + " " + std::to_string(offset) + " " +
                         std::to_string(size));
        XeGLDispatch::bufferSubData(target, offset, size, data);
    }
    void drawArrays(std::uint32_t mode, std::int32_t first, std::int32_t count) override
    {
        mCalls.push_back("drawArrays " + std::to_string(mode) + " " + std::to_string(first) + " " +
                         std::to_string(count));
        if (mForwardDraws)
        {
            XeGLDispatch::drawArrays(mode, first, count);
        }
    }
    void drawRangeElements(std::uint32_t mode, std::uint32_t start, std::uint32_t end, std::int32_t count,
                           std::uint32_t type, std::uintptr_t offset) override
    {
        mCalls.push_back("drawRangeElements " + std::to_string(mode) + " " + std::to_string(start) + " " +
                         std::to_string(end) + " " + std::to_string(count) + " " + std::to_string(type) + " " +
                         std::to_string(offset));
        if (mForwardDraws)
        {
            XeGLDispatch::drawRangeElements(mode, start, end, count, type, offset);
        }
    }
    void uniform4f(std::int32_t location, float x, float y, float z, float w) override
    {
        mCalls.push_back("uniform4f " + std::to_string(location));
        XeGLDispatch::uniform4f(location, x, y, z, w);
    }
    void uniformMatrix3fv(std::int32_t location, std::int32_t count, bool transpose, const float* values) override
    {
        mCalls.push_back("uniformMatrix3fv " + std::to_string(location));
        XeGLDispatch::uniformMatrix3fv(location, count, transpose, values);
    }
    void uniformMatrix4fv(std::int32_t location, std::int32_t count, bool transpose, const float* values) override
    {
        mCalls.push_back("uniformMatrix4fv " + std::to_string(location));
        XeGLDispatch::uniformMatrix4fv(location, count, transpose, values);
    }
    void lineWidth(float width) override
    {
        mCalls.push_back("lineWidth " + std::to_string(width));
        XeGLDispatch::lineWidth(width);
    }
    void activeTexture(std::uint32_t unit) override
    {
        mCalls.push_back("activeTexture " + std::to_string(unit));
        XeGLDispatch::activeTexture(unit);
    }
    void bindTexture(std::uint32_t target, std::uint32_t name) override
    {
        mCalls.push_back("bindTexture " + std::to_string(target) + " " + std::to_string(name));
        XeGLDispatch::bindTexture(target, name);
    }
    void texParameteri(std::uint32_t target, std::uint32_t name, std::int32_t value) override
    {
        mCalls.push_back("texParameteri " + std::to_string(target) + " " + std::to_string(name) + " " +
                         std::to_string(value));
        if (mForwardDraws || name != 0x8191 /* GL_GENERATE_MIPMAP */)
        {
            XeGLDispatch::texParameteri(target, name, value);
        }
    }
    void texParameterf(std::uint32_t target, std::uint32_t name, float value) override
    {
        mCalls.push_back("texParameterf " + std::to_string(target) + " " + std::to_string(name) + " " +
                         std::to_string(value));
        XeGLDispatch::texParameterf(target, name, value);
    }
    void genTextures(std::int32_t count, std::uint32_t* names) override
    {
        mCalls.push_back("genTextures " + std::to_string(count));
        XeGLDispatch::genTextures(count, names);
    }
    void deleteTextures(std::int32_t count, const std::uint32_t* names) override
    {
        mCalls.push_back("deleteTextures " + std::to_string(count));
        mDeletedTextures.insert(mDeletedTextures.end(), names, names + count);
        XeGLDispatch::deleteTextures(count, names);
    }
    void texImage2D(std::uint32_t target, std::int32_t level, std::int32_t internalFormat, std::int32_t width,
                    std::int32_t height, std::uint32_t format, std::uint32_t type, const void* pixels) override
    {
        mCalls.push_back("texImage2D " + std::to_string(level) + " " + std::to_string(internalFormat) + " " +
                         std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(format) +
                         (pixels ? " data" : " null"));
        XeGLDispatch::texImage2D(target, level, internalFormat, width, height, format, type, pixels);
    }
    void texSubImage2D(std::uint32_t target, std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, std::uint32_t format, std::uint32_t type, const void* pixels) override
    {
        mCalls.push_back("texSubImage2D " + std::to_string(x) + "," + std::to_string(y) + " " +
                         std::to_string(width) + "x" + std::to_string(height));
        XeGLDispatch::texSubImage2D(target, level, x, y, width, height, format, type, pixels);
    }
    void compressedTexImage2D(std::uint32_t target, std::int32_t level, std::uint32_t format, std::int32_t width,
                              std::int32_t height, std::int32_t size, const void* data) override
    {
        mCalls.push_back("compressedTexImage2D " + std::to_string(level) + " " + std::to_string(width) + "x" +
                         std::to_string(height) + " " + std::to_string(size));
        XeGLDispatch::compressedTexImage2D(target, level, format, width, height, size, data);
    }
    void pixelStorei(std::uint32_t name, std::int32_t value) override
    {
        mCalls.push_back("pixelStorei " + std::to_string(name) + " " + std::to_string(value));
        XeGLDispatch::pixelStorei(name, value);
    }
    void texParameteriv(std::uint32_t target, std::uint32_t name, const std::int32_t* values) override
    {
        mCalls.push_back("texParameteriv " + std::to_string(target) + " " + std::to_string(name));
        XeGLDispatch::texParameteriv(target, name, values);
    }
    void getTexLevelParameteriv(std::uint32_t target, std::int32_t level, std::uint32_t name,
                                std::int32_t* value) override
    {
        mCalls.push_back("getTexLevelParameteriv " + std::to_string(level) + " " + std::to_string(name));
        XeGLDispatch::getTexLevelParameteriv(target, level, name, value);
    }
    void getTexImage(std::uint32_t target, std::int32_t level, std::uint32_t format, std::uint32_t type,
                     void* pixels) override
    {
        mCalls.push_back("getTexImage " + std::to_string(level));
        XeGLDispatch::getTexImage(target, level, format, type, pixels);
    }
    void viewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override
    {
        mCalls.push_back("viewport " + std::to_string(width) + "x" + std::to_string(height));
        XeGLDispatch::viewport(x, y, width, height);
    }
    void generateMipmap(std::uint32_t target) override
    {
        mCalls.push_back("generateMipmap " + std::to_string(target));
        if (mForwardDraws)
        {
            XeGLDispatch::generateMipmap(target);
        }
    }
    void blendFunc(std::uint32_t source, std::uint32_t destination) override
    {
        mCalls.push_back("blendFunc " + std::to_string(source) + " " + std::to_string(destination));
        XeGLDispatch::blendFunc(source, destination);
    }
    void blendFuncSeparate(std::uint32_t colorSource, std::uint32_t colorDestination, std::uint32_t alphaSource,
                           std::uint32_t alphaDestination) override
    {
        mCalls.push_back("blendFuncSeparate " + std::to_string(colorSource) + " " + std::to_string(colorDestination) +
                         " " + std::to_string(alphaSource) + " " + std::to_string(alphaDestination));
        XeGLDispatch::blendFuncSeparate(colorSource, colorDestination, alphaSource, alphaDestination);
    }
    void uniform1i(std::int32_t location, std::int32_t value) override
    {
        mCalls.push_back("uniform1i " + std::to_string(location));
        XeGLDispatch::uniform1i(location, value);
    }
    void uniformfv(std::int32_t location, std::int32_t size, std::int32_t count, const float* values) override
    {
        mCalls.push_back("uniformfv " + std::to_string(location) + " " + std::to_string(size) + " " +
                         std::to_string(count));
        XeGLDispatch::uniformfv(location, size, count, values);
    }
    std::int32_t contextVersion() override
    {
        return mContextVersion ? *mContextVersion : XeGLDispatch::contextVersion();
    }
    const char* windowSystemExtensions() override
    {
        if (!mWindowSystemSet)
        {
            return XeGLDispatch::windowSystemExtensions();
        }
        return mWindowSystem ? mWindowSystem->c_str() : nullptr;
    }
    std::uint32_t getGPUIDsAMD(std::uint32_t maxCount, std::uint32_t* ids) override
    {
        const auto count = static_cast<std::uint32_t>(mGPURam.size());
        for (std::uint32_t i = 0; ids && i < maxCount && i < count; ++i)
        {
            ids[i] = 100 + i;
        }
        return count;
    }
    std::int32_t getGPUInfoAMD(std::uint32_t id, std::int32_t, std::uint32_t, std::uint32_t,
                               void* data) override
    {
        static_cast<std::uint32_t*>(data)[0] = mGPURam.at(id - 100);
        return 1;
    }

    // The recorded calls that start with the given text.
    std::size_t countCalls(const std::string& prefix) const
    {
        std::size_t n = 0;
        for (const auto& call : mCalls)
        {
            n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    // Injection.
    void setString(std::uint32_t name, std::optional<std::string> value) { mStrings[name] = std::move(value); }
    void setWindowSystem(std::optional<std::string> value)
    {
        mWindowSystemSet = true;
        mWindowSystem = std::move(value);
    }

    void bindFramebuffer(std::uint32_t target, std::uint32_t name) override
    {
        mCalls.push_back("bindFramebuffer " + std::to_string(target) + " " + std::to_string(name));
        XeGLDispatch::bindFramebuffer(target, name);
    }
    void drawBuffer(std::uint32_t buffer) override
    {
        mCalls.push_back("drawBuffer " + std::to_string(buffer));
        XeGLDispatch::drawBuffer(buffer);
    }
    void readBuffer(std::uint32_t buffer) override
    {
        mCalls.push_back("readBuffer " + std::to_string(buffer));
        XeGLDispatch::readBuffer(buffer);
    }
    void texImage3D(std::uint32_t target, std::int32_t level, std::int32_t internalFormat, std::int32_t width,
                    std::int32_t height, std::int32_t depth, std::uint32_t format, std::uint32_t type,
                    const void* pixels) override
    {
        mCalls.push_back("texImage3D " + std::to_string(level) + " " + std::to_string(internalFormat) + " " +
                         std::to_string(width) + " " + std::to_string(depth));
        XeGLDispatch::texImage3D(target, level, internalFormat, width, height, depth, format, type, pixels);
    }
    void texSubImage3D(std::uint32_t target, std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t z,
                       std::int32_t width, std::int32_t height, std::int32_t depth, std::uint32_t format,
                       std::uint32_t type, const void* pixels) override
    {
        mCalls.push_back("texSubImage3D " + std::to_string(level) + " " + std::to_string(z) + " " +
                         std::to_string(width));
        XeGLDispatch::texSubImage3D(target, level, x, y, z, width, height, depth, format, type, pixels);
    }

    std::map<std::uint32_t, std::optional<std::string>> mStrings;
    std::optional<std::vector<std::string>> mIndexedExtensions;
    std::map<std::uint32_t, std::int32_t> mIntegers;
    // Queries that answer several values (ranges).
    std::map<std::uint32_t, std::vector<std::int32_t>> mIntegerArrays;
    std::map<std::uint32_t, float> mFloats;
    std::deque<std::uint32_t> mErrors;
    // Pending errors of the real context are only read when set.
    bool mUseRealErrors = false;
    std::optional<std::int32_t> mContextVersion;
    bool mWindowSystemSet = false;
    std::optional<std::string> mWindowSystem;
    std::vector<std::uint32_t> mGPURam;
    // The state-changing calls, in order ("enable 3042", "depthMask 0").
    std::vector<std::string> mCalls;
    // Draws, and mip generation (a draw inside the driver), reach the
    // software rasteriser only when set; its worker threads and compiled
    // code keep blocks the leak checker reports.
    bool mForwardDraws = true;
    // Every name given to deleteBuffers, in order.
    std::vector<std::uint32_t> mDeletedNames;
    // Every name given to deleteTextures, in order.
    std::vector<std::uint32_t> mDeletedTextures;
};
