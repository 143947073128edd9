#include "xeglslshader.h"

#include "xegl.h"
#include "xegldispatch.h"
#include "xerender.h"
#include "xerendertarget.h"
#include "xeshadermgr.h"
#include "xetexunit.h"
#include "xevertexbuffer.h"

#include "qdxxhash.h"
#include "xeerror.h"
#include "xefile.h"
#include "xestringutil.h"

#include <boost/json.hpp>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

std::uint32_t XeGLSLShader::sCurBoundShader = 0;
XeGLSLShader* XeGLSLShader::sCurBoundShaderPtr = nullptr;
std::set<XeGLSLShader*> XeGLSLShader::sInstances;
std::map<std::string, std::string> XeGLSLShader::sGlobalDefines;
std::int32_t XeGLSLShader::sIndexedTextureChannels = 0;
bool XeGLSLShader::sProfileEnabled = false;
std::uint64_t XeGLSLShader::sTotalTimeElapsed = 0;
std::uint32_t XeGLSLShader::sTotalTrianglesDrawn = 0;
std::uint64_t XeGLSLShader::sTotalSamplesDrawn = 0;
std::uint32_t XeGLSLShader::sTotalBinds = 0;
// After the class statics, so they outlive these programs.
XeGLSLShader gShaderUI;
XeGLSLShader gShaderSolidColor;
boost::json::value XeGLSLShader::sDefaultStats;

namespace
{
// Depth values of the sky layers that programs can have defined.
const std::pair<const char*, const char*> SHADER_CONSTANTS[] = {
    {"Xe_SHADER_CONST_CLOUD_MOON_DEPTH", "0.99998"},
    {"Xe_SHADER_CONST_STAR_DEPTH", "0.99999"},
};

const char* const UNIFORM_BLOCKS[] = {"ReflectionProbes", "GLTFJoints", "GLTFNodes", "GLTFMaterials"};

// The most texture channels one sampler array receives.
constexpr std::int32_t MAX_SAMPLER_ARRAY_CHANNELS = 16;

bool isSamplerType(GLenum type)
{
    switch (type)
    {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_RECT:
    case GL_SAMPLER_2D_RECT_SHADOW:
    case GL_SAMPLER_CUBE_MAP_ARRAY:
    case GL_SAMPLER_2D_MULTISAMPLE:
        return true;
    default:
        return false;
    }
}

// Uniform components of one element of a GL type.
std::int32_t componentCount(GLenum type)
{
    switch (type)
    {
    case GL_FLOAT_VEC2:
    case GL_INT_VEC2:
    case GL_BOOL_VEC2:
    case GL_UNSIGNED_INT_VEC2:
    case GL_DOUBLE:
        return 2;
    case GL_FLOAT_VEC3:
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
    case GL_UNSIGNED_INT_VEC3:
        return 3;
    case GL_FLOAT_VEC4:
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
    case GL_UNSIGNED_INT_VEC4:
    case GL_FLOAT_MAT2:
    case GL_DOUBLE_VEC2:
        return 4;
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT3x2:
    case GL_DOUBLE_VEC3:
        return 6;
    case GL_FLOAT_MAT2x4:
    case GL_FLOAT_MAT4x2:
    case GL_DOUBLE_MAT2:
    case GL_DOUBLE_VEC4:
        return 8;
    case GL_FLOAT_MAT3:
        return 9;
    case GL_FLOAT_MAT3x4:
    case GL_FLOAT_MAT4x3:
    case GL_DOUBLE_MAT2x3:
    case GL_DOUBLE_MAT3x2:
        return 12;
    case GL_FLOAT_MAT4:
    case GL_DOUBLE_MAT2x4:
    case GL_DOUBLE_MAT4x2:
        return 16;
    case GL_DOUBLE_MAT3:
        return 18;
    case GL_DOUBLE_MAT3x4:
    case GL_DOUBLE_MAT4x3:
        return 24;
    case GL_DOUBLE_MAT4:
        return 32;
    default:
        return 1;
    }
}

void hashInt(QDXXH128& hash, std::uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 24)};
    hash.update(bytes, sizeof(bytes));
}

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), pattern, args...);
    return buffer;
}

// A share in percent; 0 of an empty total.
template <typename T>
float percentOf(T part, T total)
{
    return total == 0 ? 0.f : static_cast<float>(100.0 * static_cast<double>(part) / static_cast<double>(total));
}

float perSecond(double amount, float seconds)
{
    return seconds == 0.f ? 0.f : static_cast<float>(amount / seconds);
}
} // namespace

XeHashedName::XeHashedName(std::string name) : mName(std::move(name)), mHash(hashOf(mName)) {}

std::uint64_t XeHashedName::hashOf(const std::string& name)
{
    std::uint64_t hash = 0;
    for (const char c : name)
    {
        hash = hash * 33 + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
    }
    return hash;
}

// ---------------------------------------------------------------- creation

bool XeGLSLShader::createShader()
{
    XeShaderMgr* manager = XeShaderMgr::instance();
    bool success = false;
    while (true)
    {
        releaseGLObjects();
        sInstances.insert(this);
        std::fill(std::begin(mMatrixHash), std::end(mMatrixHash), 0xFFFFFFFFu);
        mLightHash = 0xFFFFFFFFu;
        XE_ASSERT(!mShaderFiles.empty());

        mProgramHash = computeProgramHash();
        mProgramObject = glCreateProgram();
        if (mProgramObject == 0)
        {
            XE_WARNS("ShaderLoading") << "Failed to create handle for shader: " << mName;
            releaseGLObjects();
            return false;
        }

        bool ok = true;
        mLoadedFromBinary = manager->loadCachedProgramBinary(this);
        if (!mLoadedFromBinary)
        {
            for (const auto& [file, type] : mShaderFiles)
            {
                const std::uint32_t object = manager->loadShaderFile(file, mShaderLevel, type, &mDefines,
                                                                     mFeatures.mIndexedTextureChannels);
                XE_DEBUGS("ShaderLoading") << "SHADER FILE: " << file << " mShaderLevel=" << mShaderLevel;
                if (object)
                {
                    attachObject(object);
                }
                else
                {
                    ok = false;
                    XE_WARNS("ShaderLoading")
                        << "Shader loading failed for SHADER FILE: " << file << " mShaderLevel=" << mShaderLevel;
                }
            }
        }
        if (!manager->attachShaderFeatures(this))
        {
            releaseGLObjects();
            return false;
        }
        if (ok && mapAttributes() && mapUniforms())
        {
            success = true;
            break;
        }
        XE_WARNS("ShaderLoading") << "Failed to link shader: " << mName;
        if (mShaderLevel <= 0)
        {
            releaseGLObjects();
            break;
        }
        XE_WARNS("ShaderLoading") << "Failed to link using shader level " << mShaderLevel
                                  << " trying again using shader level " << (mShaderLevel - 1);
        --mShaderLevel;
    }

    const std::int32_t indexed = mFeatures.mIndexedTextureChannels;
    if (success && indexed > 0)
    {
        // The indexed diffuse textures take the first channels; the
        // program's own samplers move up behind them.
        bind();
        for (std::int32_t j = 0; j < indexed; ++j)
        {
            uniform1i(XeHashedName(format("tex%d", j)), j);
        }
        mActiveTextureChannels = indexed;
        for (std::size_t i = 0; i < mTextureChannels.size(); ++i)
        {
            std::int32_t& channel = mTextureChannels[i];
            if (channel >= 0)
            {
                channel += indexed;
                uniform1i(static_cast<std::uint32_t>(i), channel);
                mActiveTextureChannels = std::max(mActiveTextureChannels, channel + 1);
            }
        }
        unbind();
    }
    logTextureChannels();
    return success;
}

void XeGLSLShader::logTextureChannels() const
{
    XE_DEBUGS("GLSLTextureChannels") << mName << " has " << mActiveTextureChannels << " active texture channels";
    const std::vector<std::string>& names = XeShaderMgr::instance()->mReservedUniformNames;
    for (std::size_t i = 0; i < mTextureChannels.size() && i < names.size(); ++i)
    {
        if (mTextureChannels[i] >= 0)
        {
            XE_DEBUGS("GLSLTextureChannels")
                << "Texture " << names[i] << " assigned to channel " << mTextureChannels[i];
        }
    }
}

XeUUID XeGLSLShader::computeProgramHash() const
{
    QDXXH128 hash;
    hash.update(mName);
    hashInt(hash, static_cast<std::uint32_t>(mShaderGroup));
    hashInt(hash, static_cast<std::uint32_t>(mShaderLevel));
    for (const auto& [file, type] : mShaderFiles)
    {
        hash.update(file);
        hashInt(hash, type);
    }
    using Defines = const std::map<std::string, std::string>*;
    for (Defines defines : std::initializer_list<Defines>{&mDefines, &sGlobalDefines})
    {
        for (const auto& [name, value] : *defines)
        {
            hash.update(name);
            hash.update(value);
        }
    }
    hash.update(&mFeatures, sizeof(mFeatures));
    hash.update(upper(gGLManager.mGLVendor));
    hash.update(upper(gGLManager.mGLRenderer));
    hash.update(gGLManager.mGLVersionString);
    return hash.digest();
}

void XeGLSLShader::unload()
{
    mShaderFiles.clear();
    mDefines.clear();
    mFeatures = XeShaderFeatures();
    releaseGLObjects();
}

void XeGLSLShader::releaseGLObjects()
{
    sInstances.erase(this);
    assert_glerror();
    mAttributeLocations.clear();
    mTextureChannels.clear();
    mUniformLocations.clear();
    if (mProgramObject)
    {
        GLuint attached[1024];
        GLsizei count = 0;
        glGetAttachedShaders(mProgramObject, 1024, &count, attached);
        for (GLsizei i = 0; i < count; ++i)
        {
            glDetachShader(mProgramObject, attached[i]);
        }
        for (GLsizei i = 0; i < count; ++i)
        {
            if (glIsShader(attached[i]))
            {
                glDeleteShader(attached[i]);
            }
        }
        glDeleteProgram(mProgramObject);
        mProgramObject = 0;
    }
    for (std::uint32_t* query : {&mTimerQuery, &mSamplesQuery, &mPrimitivesQuery})
    {
        if (*query)
        {
            glDeleteQueries(1, query);
            *query = 0;
        }
    }
    xe_gl().getError();
    assert_glerror();
}

void XeGLSLShader::attachObject(std::uint32_t object)
{
    if (mLoadedFromBinary)
    {
        return;
    }
    if (object == 0)
    {
        XE_WARNS("ShaderLoading") << "Attempting to attach non existing shader object. ";
        return;
    }
    assert_glerror();
    glAttachShader(mProgramObject, object);
    assert_glerror();
}

namespace
{
bool attachCompiled(std::uint32_t program, const std::map<std::string, std::uint32_t>& objects,
                    const std::string& file)
{
    const auto found = objects.find(file);
    if (found == objects.end())
    {
        XE_WARNS("ShaderLoading") << "Attempting to attach shader object: '" << file << "' that hasn't been compiled.";
        return false;
    }
    assert_glerror();
    glAttachShader(program, found->second);
    assert_glerror();
    return true;
}
} // namespace

bool XeGLSLShader::attachVertexObject(const std::string& file)
{
    // Also attached to a program loaded from the binary cache.
    return attachCompiled(mProgramObject, XeShaderMgr::instance()->mVertexObjects, file);
}

bool XeGLSLShader::attachFragmentObject(const std::string& file)
{
    if (mLoadedFromBinary)
    {
        return true;
    }
    return attachCompiled(mProgramObject, XeShaderMgr::instance()->mFragmentObjects, file);
}

void XeGLSLShader::addDefine(const std::string& name, const std::string& value)
{
    mDefines[name] = value;
}

void XeGLSLShader::addConstant(std::int32_t index)
{
    if (index >= 0 && index < static_cast<std::int32_t>(std::size(SHADER_CONSTANTS)))
    {
        addDefine(SHADER_CONSTANTS[index].first, SHADER_CONSTANTS[index].second);
    }
}

void XeGLSLShader::clearDefines()
{
    mDefines.clear();
}

// ----------------------------------------------------------------- binding

void XeGLSLShader::bind()
{
    XE_ASSERT(mProgramObject != 0);
    gGL.flush();
    if (sCurBoundShader != mProgramObject)
    {
        if (sCurBoundShaderPtr)
        {
            sCurBoundShaderPtr->readProfileQuery();
        }
        XeVertexBuffer::unbind();
        xe_gl().useProgram(mProgramObject);
        sCurBoundShader = mProgramObject;
        sCurBoundShaderPtr = this;
        if (sProfileEnabled)
        {
            beginProfileQuery();
        }
        XeVertexBuffer::setupClientArrays(mAttributeMask);
    }
    if (mUniformsDirty)
    {
        XeShaderMgr::instance()->updateShaderUniforms(this);
        mUniformsDirty = false;
    }
    XE_ASSERT(sCurBoundShaderPtr != nullptr);
    XE_ASSERT(sCurBoundShader == mProgramObject);
}

void XeGLSLShader::bind(bool rigged)
{
    if (rigged)
    {
        XE_ASSERT(mRiggedVariant);
        mRiggedVariant->bind();
    }
    else
    {
        bind();
    }
}

void XeGLSLShader::bind(std::uint8_t variant)
{
    XE_ASSERT(mGLTFVariants.size() == XeGLSLShader::NUM_GLTF_VARIANTS);
    XE_ASSERT(variant < XeGLSLShader::NUM_GLTF_VARIANTS);
    mGLTFVariants[variant].bind();
}

void XeGLSLShader::unbind()
{
    gGL.flush();
    XeVertexBuffer::unbind();
    if (sCurBoundShaderPtr && sProfileEnabled)
    {
        sCurBoundShaderPtr->readProfileQuery();
    }
    xe_gl().useProgram(0);
    sCurBoundShader = 0;
    sCurBoundShaderPtr = nullptr;
}

// ----------------------------------------------------------------- mapping

bool XeGLSLShader::mapAttributes()
{
    XeShaderMgr* manager = XeShaderMgr::instance();
    const std::vector<std::string>& names = manager->mReservedAttribNames;
    bool linked = true;
    if (!mLoadedFromBinary)
    {
        for (std::size_t i = 0; i < names.size(); ++i)
        {
            glBindAttribLocation(mProgramObject, static_cast<GLuint>(i), names[i].c_str());
        }
        linked = manager->linkProgramObject(mProgramObject, false);
        if (linked)
        {
            manager->writeCachedProgramBinary(this);
        }
        else
        {
            manager->dumpObjectLog(mProgramObject, true, mName);
        }
    }
    mAttributeLocations.assign(names.size(), -1);
    if (!linked)
    {
        return false;
    }
    mAttributeMask = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const GLint location = glGetAttribLocation(mProgramObject, names[i].c_str());
        if (location != -1)
        {
            mAttributeLocations[i] = location;
            mAttributeMask |= 1u << i;
            XE_DEBUGS("ShaderUniform") << "Attribute " << names[i] << " assigned to channel " << location;
        }
    }
    return true;
}

void XeGLSLShader::mapUniform(std::int32_t index)
{
    if (index == -1)
    {
        return;
    }
    char buffer[1024] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(mProgramObject, static_cast<GLuint>(index), sizeof(buffer), &length, &size, &type, buffer);
    if (size > 0)
    {
        mTotalUniformSize += size * componentCount(type);
    }
    const GLint location = glGetUniformLocation(mProgramObject, buffer);
    if (location == -1)
    {
        return;
    }
    std::string name = buffer;
    const std::size_t bracket = name.find("[0]");
    if (bracket != std::string::npos)
    {
        name.resize(bracket);
    }
    mUniformsByName[XeHashedName(name)] = location;
    XE_DEBUGS("ShaderUniform") << "Uniform " << name << " is at location " << location;

    const std::vector<std::string>& reserved = XeShaderMgr::instance()->mReservedUniformNames;
    std::size_t i = 0;
    while (i < reserved.size() && !(mUniformLocations[i] == -1 && reserved[i] == name))
    {
        ++i;
    }
    if (i == reserved.size())
    {
        return; // reachable by name only
    }
    mUniformLocations[i] = location;
    if (!isSamplerType(type))
    {
        mTextureChannels[i] = -1;
        return;
    }
    const std::int32_t first = mActiveTextureChannels;
    if (size <= 1)
    {
        glUniform1i(location, first);
        mActiveTextureChannels += 1;
    }
    else
    {
        const std::int32_t count = std::min(size, MAX_SAMPLER_ARRAY_CHANNELS);
        GLint channels[MAX_SAMPLER_ARRAY_CHANNELS];
        for (std::int32_t k = 0; k < count; ++k)
        {
            channels[k] = first + k;
        }
        glUniform1iv(location, count, channels);
        mActiveTextureChannels += count;
    }
    mTextureChannels[i] = first;
    XE_DEBUGS("GLSLTextureChannels") << name << " assigned to texture channel " << first;
}

bool XeGLSLShader::mapUniforms()
{
    const std::size_t reservedCount = XeShaderMgr::instance()->mReservedUniformNames.size();
    mTotalUniformSize = 0;
    mActiveTextureChannels = 0;
    mUniformLocations.assign(reservedCount, -1);
    mTextureChannels.assign(reservedCount, -1);
    mUniformsByName.clear();
    mValueCache.clear();

    bind();
    GLint count = 0;
    glGetProgramiv(mProgramObject, GL_ACTIVE_UNIFORMS, &count);

    // Samplers take channels in mapping order: the diffuse map goes first
    // when other material maps would otherwise come before it.
    std::vector<bool> done(static_cast<std::size_t>(std::max(count, 0)), false);
    const auto has = [this](const char* name) { return glGetUniformLocation(mProgramObject, name) != -1; };
    if (has("diffuseMap") && (has("specularMap") || has("bumpMap") || has("environmentMap") || has("altDiffuseMap")))
    {
        const char* const maps[] = {"diffuseMap", "specularMap", "bumpMap", "environmentMap", "reflectionMap"};
        std::int32_t found[5] = {-1, -1, -1, -1, -1};
        for (GLint u = 0; u < count; ++u)
        {
            char buffer[1024] = {};
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(mProgramObject, static_cast<GLuint>(u), sizeof(buffer), &length, &size, &type, buffer);
            for (int m = 0; m < 5; ++m)
            {
                if (found[m] == -1 && std::strcmp(buffer, maps[m]) == 0)
                {
                    found[m] = u;
                    break;
                }
            }
        }
        const bool diffuseLate = std::any_of(found + 1, found + 5, [&](std::int32_t at) {
            return at != -1 && at < found[0];
        });
        if (diffuseLate)
        {
            for (const std::int32_t at : found)
            {
                if (at != -1)
                {
                    mapUniform(at);
                    done[static_cast<std::size_t>(at)] = true;
                }
            }
        }
    }
    for (GLint u = 0; u < count; ++u)
    {
        if (!done[static_cast<std::size_t>(u)])
        {
            mapUniform(u);
        }
    }
    for (GLuint binding = 0; binding < std::size(UNIFORM_BLOCKS); ++binding)
    {
        const GLuint block = glGetUniformBlockIndex(mProgramObject, UNIFORM_BLOCKS[binding]);
        if (block != GL_INVALID_INDEX)
        {
            glUniformBlockBinding(mProgramObject, block, binding);
        }
    }
    unbind();
    XE_DEBUGS("ShaderUniform") << "Total Uniform Size: " << mTotalUniformSize;
    return true;
}

std::int32_t XeGLSLShader::getUniformLocation(const XeHashedName& name)
{
    if (mProgramObject == 0 || mUniformsByName.empty())
    {
        return -1;
    }
    const auto found = mUniformsByName.find(name);
    if (found == mUniformsByName.end())
    {
        return -1;
    }
    if (gGLDebugChecks)
    {
        assert_glerror();
        const GLint actual = glGetUniformLocation(mProgramObject, name.name().c_str());
        if (actual != found->second)
        {
            XE_ERRS() << "Uniform does not match.";
        }
        assert_glerror();
    }
    return found->second;
}

std::int32_t XeGLSLShader::getUniformLocation(std::uint32_t index)
{
    if (mProgramObject == 0)
    {
        return -1;
    }
    if (index < mUniformLocations.size())
    {
        return mUniformLocations[index];
    }
    XE_WARNS_ONCE("Shader") << "Uniform index " << index << " out of bounds " << mUniformLocations.size();
    return -1;
}

// ---------------------------------------------------------- uniform values

std::int32_t XeGLSLShader::setterLocation(std::uint32_t index)
{
    if (mProgramObject == 0)
    {
        return -1;
    }
    if (index >= mUniformLocations.size())
    {
        XE_WARNS_ONCE("Shader") << "Uniform index out of bounds. Size: " << mUniformLocations.size()
                                << " index: " << index;
        return -1;
    }
    return mUniformLocations[index];
}

bool XeGLSLShader::cached(std::int32_t location, float x, float y, float z, float w)
{
    const std::array<float, 4> value = {x, y, z, w};
    auto [entry, inserted] = mValueCache.try_emplace(location, value);
    if (inserted)
    {
        return false;
    }
    if (entry->second == value)
    {
        return true;
    }
    entry->second = value;
    return false;
}

void XeGLSLShader::sendUniform1i(std::int32_t location, std::int32_t i)
{
    if (location >= 0 && !cached(location, static_cast<float>(i), 0.f, 0.f, 0.f))
    {
        xe_gl().uniform1i(location, i);
    }
}

void XeGLSLShader::sendUniform1f(std::int32_t location, float x)
{
    if (location >= 0 && !cached(location, x, 0.f, 0.f, 0.f))
    {
        glUniform1f(location, x);
    }
}

void XeGLSLShader::sendUniform2f(std::int32_t location, float x, float y)
{
    if (location >= 0 && !cached(location, x, y, 0.f, 0.f))
    {
        const float v[2] = {x, y};
        xe_gl().uniformfv(location, 2, 1, v);
    }
}

void XeGLSLShader::sendUniform3f(std::int32_t location, float x, float y, float z)
{
    if (location >= 0 && !cached(location, x, y, z, 0.f))
    {
        const float v[3] = {x, y, z};
        xe_gl().uniformfv(location, 3, 1, v);
    }
}

void XeGLSLShader::sendUniform4f(std::int32_t location, float x, float y, float z, float w)
{
    if (location >= 0 && !cached(location, x, y, z, w))
    {
        xe_gl().uniform4f(location, x, y, z, w);
    }
}

void XeGLSLShader::sendUniformfv(std::int32_t location, std::int32_t size, std::uint32_t count, const float* v)
{
    if (location < 0)
    {
        return;
    }
    float first[4] = {};
    std::copy(v, v + size, first);
    // Only a single element can be judged by the cache; arrays always go.
    const bool same = cached(location, first[0], first[1], first[2], first[3]);
    if (count != 1 || !same)
    {
        xe_gl().uniformfv(location, size, static_cast<std::int32_t>(count), v);
    }
}

void XeGLSLShader::uniform1i(std::uint32_t index, std::int32_t i)
{
    sendUniform1i(setterLocation(index), i);
}

void XeGLSLShader::uniform1f(std::uint32_t index, float x)
{
    sendUniform1f(setterLocation(index), x);
}

void XeGLSLShader::uniform2f(std::uint32_t index, float x, float y)
{
    sendUniform2f(setterLocation(index), x, y);
}

void XeGLSLShader::uniform3f(std::uint32_t index, float x, float y, float z)
{
    sendUniform3f(setterLocation(index), x, y, z);
}

void XeGLSLShader::uniform4f(std::uint32_t index, float x, float y, float z, float w)
{
    sendUniform4f(setterLocation(index), x, y, z, w);
}

void XeGLSLShader::uniform2fv(std::uint32_t index, std::uint32_t count, const float* v)
{
    sendUniformfv(setterLocation(index), 2, count, v);
}

void XeGLSLShader::uniform3fv(std::uint32_t index, std::uint32_t count, const float* v)
{
    sendUniformfv(setterLocation(index), 3, count, v);
}

void XeGLSLShader::uniform4fv(std::uint32_t index, std::uint32_t count, const float* v)
{
    sendUniformfv(setterLocation(index), 4, count, v);
}

void XeGLSLShader::uniformfv(std::uint32_t index, std::int32_t size, std::int32_t count, const float* v)
{
    if (size >= 2 && size <= 4 && count > 0)
    {
        sendUniformfv(setterLocation(index), size, static_cast<std::uint32_t>(count), v);
    }
}

void XeGLSLShader::uniformMatrix3fv(std::uint32_t index, std::uint32_t count, bool transpose, const float* v)
{
    const std::int32_t location = setterLocation(index);
    if (location >= 0)
    {
        xe_gl().uniformMatrix3fv(location, static_cast<std::int32_t>(count), transpose, v);
    }
}

void XeGLSLShader::uniformMatrix3x4fv(std::uint32_t index, std::uint32_t count, bool transpose, const float* v)
{
    const std::int32_t location = setterLocation(index);
    if (location >= 0)
    {
        glUniformMatrix3x4fv(location, static_cast<GLsizei>(count), transpose ? GL_TRUE : GL_FALSE, v);
    }
}

void XeGLSLShader::uniformMatrix4fv(std::uint32_t index, std::uint32_t count, bool transpose, const float* v)
{
    const std::int32_t location = setterLocation(index);
    if (location >= 0)
    {
        xe_gl().uniformMatrix4fv(location, static_cast<std::int32_t>(count), transpose, v);
    }
}

void XeGLSLShader::uniform1i(const XeHashedName& name, std::int32_t i)
{
    sendUniform1i(getUniformLocation(name), i);
}

void XeGLSLShader::uniform1f(const XeHashedName& name, float x)
{
    sendUniform1f(getUniformLocation(name), x);
}

void XeGLSLShader::uniform2f(const XeHashedName& name, float x, float y)
{
    sendUniform2f(getUniformLocation(name), x, y);
}

void XeGLSLShader::uniform3f(const XeHashedName& name, float x, float y, float z)
{
    sendUniform3f(getUniformLocation(name), x, y, z);
}

void XeGLSLShader::uniform4f(const XeHashedName& name, float x, float y, float z, float w)
{
    sendUniform4f(getUniformLocation(name), x, y, z, w);
}

void XeGLSLShader::uniform3fv(const XeHashedName& name, std::uint32_t count, const float* v)
{
    sendUniformfv(getUniformLocation(name), 3, count, v);
}

void XeGLSLShader::uniform4fv(const XeHashedName& name, std::uint32_t count, const float* v)
{
    sendUniformfv(getUniformLocation(name), 4, count, v);
}

void XeGLSLShader::uniform4uiv(const XeHashedName& name, std::uint32_t count, const std::uint32_t* v)
{
    const std::int32_t location = getUniformLocation(name);
    if (location < 0)
    {
        return;
    }
    const bool same = cached(location, static_cast<float>(v[0]), static_cast<float>(v[1]),
                             static_cast<float>(v[2]), static_cast<float>(v[3]));
    if (count != 1 || !same)
    {
        glUniform4uiv(location, static_cast<GLsizei>(count), v);
    }
}

void XeGLSLShader::setMinimumAlpha(float minimum)
{
    gGL.flush();
    uniform1f(MINIMUM_ALPHA, minimum);
}

void XeUniformSet::apply(XeGLSLShader* shader) const
{
    for (const auto& [index, value] : mIntegers)
    {
        shader->uniform1i(static_cast<std::uint32_t>(index), value);
    }
    for (const auto& [index, value] : mFloats)
    {
        shader->uniform1f(static_cast<std::uint32_t>(index), value);
    }
    for (const auto& [index, value] : mVectors4)
    {
        shader->uniform4fv(static_cast<std::uint32_t>(index), 1, value.data());
    }
    for (const auto& [index, value] : mVectors3)
    {
        shader->uniform3fv(static_cast<std::uint32_t>(index), 1, value.data());
    }
}

// ---------------------------------------------------------------- textures

std::int32_t XeGLSLShader::channelOf(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= mTextureChannels.size())
    {
        XE_WARNS_ONCE("Shader") << "Uniform index out of bounds. Size: " << mUniformLocations.size()
                                << " index: " << index;
        return -1;
    }
    return mTextureChannels[static_cast<std::size_t>(index)];
}

std::int32_t XeGLSLShader::enableTexture(std::int32_t index, std::uint32_t type)
{
    const std::int32_t channel = channelOf(index);
    if (channel < 0)
    {
        return -1;
    }
    XeTexUnit* unit = gGL.getTexUnit(static_cast<std::uint32_t>(channel));
    unit->activate();
    unit->enable(static_cast<XeTexUnit::eTextureType>(type));
    return channel;
}

std::int32_t XeGLSLShader::bindTexture(std::int32_t index, XeTexture* texture)
{
    const std::int32_t channel = channelOf(index);
    if (channel >= 0)
    {
        gGL.getTexUnit(static_cast<std::uint32_t>(channel))->bindFast(texture);
    }
    return channel;
}

std::int32_t XeGLSLShader::bindTexture(std::int32_t index, XeRenderTarget* target, bool depth,
                                       std::uint32_t filteringOption, std::uint32_t colourIndex)
{
    const std::int32_t channel = channelOf(index);
    if (channel < 0)
    {
        return channel;
    }
    XeTexUnit* unit = gGL.getTexUnit(static_cast<std::uint32_t>(channel));
    if (depth)
    {
        unit->bind(target, true);
    }
    else
    {
        const bool hasMips = filteringOption == XeTexUnit::FILTER_TRILINEAR ||
                             filteringOption == XeTexUnit::FILTER_ANISOTROPIC;
        unit->bindManual(target->getUsage(), target->getTexture(colourIndex), hasMips);
    }
    unit->setTextureFilteringOption(static_cast<XeTexUnit::eTextureFilteringOption>(filteringOption));
    return channel;
}

std::int32_t XeGLSLShader::disableTexture(std::int32_t index, std::uint32_t type)
{
    const std::int32_t channel = channelOf(index);
    if (channel < 0)
    {
        return channel;
    }
    XeTexUnit* unit = gGL.getTexUnit(static_cast<std::uint32_t>(channel));
    const std::uint32_t current = unit->getCurrType();
    if (current == XeTexUnit::TEX_NONE)
    {
        return channel;
    }
    if (gGLDebugChecks && current != type)
    {
        const std::string text = "Texture channel " + std::to_string(channel) +
                                 " texture type corrupted. Expected: " + std::to_string(type) +
                                 ", Found: " + std::to_string(current);
        if (!gDebugSessionMode)
        {
            XE_ERRS() << text;
        }
        gFailLog << text << std::endl;
        xe_fail("XeGLSLShader::disableTexture failed");
    }
    unit->disable();
    return channel;
}

// --------------------------------------------------------------- profiling

void XeGLSLShader::beginProfile()
{
    sProfileEnabled = true;
    sTotalTimeElapsed = 0;
    sTotalTrianglesDrawn = 0;
    sTotalSamplesDrawn = 0;
    sTotalBinds = 0;
    for (XeGLSLShader* shader : sInstances)
    {
        shader->clearStats();
    }
}

void XeGLSLShader::clearStats()
{
    mTimeElapsed = 0;
    mTrianglesDrawn = 0;
    mSamplesDrawn = 0;
    mBinds = 0;
}

void XeGLSLShader::beginProfileQuery(bool forRuntime)
{
    if (!sProfileEnabled && !forRuntime)
    {
        return;
    }
    if (mTimerQuery == 0)
    {
        glGenQueries(1, &mSamplesQuery);
        glGenQueries(1, &mTimerQuery);
        glGenQueries(1, &mPrimitivesQuery);
    }
    glBeginQuery(GL_TIME_ELAPSED, mTimerQuery);
    if (!forRuntime)
    {
        glBeginQuery(GL_SAMPLES_PASSED, mSamplesQuery);
        glBeginQuery(GL_PRIMITIVES_GENERATED, mPrimitivesQuery);
    }
}

bool XeGLSLShader::readProfileQuery(bool forRuntime, bool forceRead)
{
    if (!sProfileEnabled && !forRuntime)
    {
        return true;
    }
    if (!mProfilePending)
    {
        glEndQuery(GL_TIME_ELAPSED);
        if (!forRuntime)
        {
            glEndQuery(GL_SAMPLES_PASSED);
            glEndQuery(GL_PRIMITIVES_GENERATED);
        }
        mProfilePending = forRuntime;
    }
    if (mProfilePending && forRuntime && !forceRead)
    {
        GLuint64 available = 0;
        glGetQueryObjectui64v(mTimerQuery, GL_QUERY_RESULT_AVAILABLE, &available);
        if (available != 1)
        {
            return false;
        }
    }
    GLuint64 time = 0;
    glGetQueryObjectui64v(mTimerQuery, GL_QUERY_RESULT, &time);
    mTimeElapsed += time;
    mProfilePending = false;
    if (forRuntime)
    {
        return true;
    }
    GLuint64 samples = 0;
    GLuint64 primitives = 0;
    glGetQueryObjectui64v(mSamplesQuery, GL_QUERY_RESULT, &samples);
    glGetQueryObjectui64v(mPrimitivesQuery, GL_QUERY_RESULT, &primitives);
    sTotalTimeElapsed += time;
    sTotalSamplesDrawn += samples;
    mSamplesDrawn += samples;
    // The primitives query counts primitives; a third of it is kept as the
    // triangle figure.
    const std::uint32_t triangles = static_cast<std::uint32_t>(primitives & 0xFFFFFFFFu) / 3;
    mTrianglesDrawn += triangles;
    sTotalTrianglesDrawn += triangles;
    sTotalBinds += 1;
    mBinds += 1;
    return true;
}

void XeGLSLShader::finishProfile(boost::json::value& stats)
{
    sProfileEnabled = false;
    if (stats.is_null())
    {
        return;
    }
    boost::json::object& object = stats.as_object();
    std::vector<XeGLSLShader*> sorted(sInstances.begin(), sInstances.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const XeGLSLShader* a, const XeGLSLShader* b) {
        return a->mTimeElapsed < b->mTimeElapsed;
    });

    boost::json::array shaders;
    bool unused = false;
    for (const XeGLSLShader* shader : sorted)
    {
        if (shader->mBinds == 0)
        {
            unused = true;
            continue;
        }
        boost::json::object entry;
        shader->dumpStats(entry);
        shaders.push_back(std::move(entry));
    }
    object["shaders"] = std::move(shaders);

    const float totalMs = static_cast<float>(sTotalTimeElapsed) * 0.000001f;
    XE_INFOS() << "-----------------------------------";
    XE_INFOS() << "Total rendering time: " << format("%.4f ms", totalMs);
    XE_INFOS() << "Total samples drawn: "
               << format("%.4f million", static_cast<float>(sTotalSamplesDrawn) * 0.000001f);
    XE_INFOS() << "Total triangles drawn: "
               << format("%.3f million", static_cast<float>(sTotalTrianglesDrawn) * 0.000001f);
    XE_INFOS() << "-----------------------------------";

    boost::json::object totals;
    totals["time"] = static_cast<double>(totalMs) * 0.001;
    totals["binds"] = sTotalBinds;
    totals["samples"] = sTotalSamplesDrawn;
    totals["triangles"] = sTotalTrianglesDrawn;
    object["totals"] = std::move(totals);

    boost::json::array unusedNames;
    if (unused)
    {
        XE_INFOS() << "The following shaders were unused: ";
        for (const XeGLSLShader* shader : sorted)
        {
            if (shader->mBinds == 0)
            {
                XE_INFOS() << shader->mName;
                unusedNames.emplace_back(shader->mName);
            }
        }
    }
    object["unused"] = std::move(unusedNames);
}

void XeGLSLShader::dumpStats(boost::json::object& object) const
{
    const float ms = static_cast<float>(mTimeElapsed) * 0.000001f;
    const float seconds = ms * 0.001f;
    object["name"] = mName;
    boost::json::array files;
    XE_INFOS() << "=============================================";
    XE_INFOS() << mName;
    for (const auto& file : mShaderFiles)
    {
        XE_INFOS() << file.first;
        files.emplace_back(file.first);
    }
    object["files"] = std::move(files);
    XE_INFOS() << "=============================================";
    XE_INFOS() << "Triangles Drawn: " << mTrianglesDrawn << " "
               << format("(%.2f pct of total, %.3f million/sec)", percentOf(mTrianglesDrawn, sTotalTrianglesDrawn),
                         perSecond(mTrianglesDrawn * 0.000001, seconds));
    XE_INFOS() << "Binds: " << mBinds << " " << format("(%.2f pct of total)", percentOf(mBinds, sTotalBinds));
    XE_INFOS() << "SamplesDrawn: " << mSamplesDrawn << " "
               << format("(%.2f pct of total, %.3f billion/sec)", percentOf(mSamplesDrawn, sTotalSamplesDrawn),
                         perSecond(static_cast<double>(mSamplesDrawn) * 0.000000001, seconds));
    XE_INFOS() << "Time Elapsed: " << mTimeElapsed << " "
               << format("(%.2f pct of total, %.5f ms)\n", percentOf(mTimeElapsed, sTotalTimeElapsed), ms);
    object["time"] = seconds;
    object["binds"] = mBinds;
    object["samples"] = mSamplesDrawn;
    object["triangles"] = mTrianglesDrawn;
}
