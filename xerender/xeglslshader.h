#pragma once

// One GLSL program of the viewer: the files, level, defines and feature
// flags it is built from, the GL program object, and the tables that tie
// the shader manager's reserved attribute and uniform names to GL
// locations and texture channels. Drawing code binds a program and sets its
// uniforms by reserved index or by hashed name; values already sent are
// not sent again. Programs can also be profiled with GL query objects.

#include "xeuuid.h"

#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The features a program is built with: the number of indexed texture
// channels, then one-byte flags the shader manager reads (the renderer tests
// the first three). Hashed as its raw bytes.
struct XeShaderFeatures
{
    std::int32_t mIndexedTextureChannels = 0;
    bool usesVertexLighting = false;
    bool usesVertexAtmospherics = false;
    bool usesFragmentLighting = false;
    bool omitsLightSum = false;
    bool usesSpecularVertexLighting = false;
    bool mReservedFlag5 = false;
    bool usesAvatarSkin = false;
    bool usesObjectSkin = false;
    bool mReservedFlag8 = false;
    bool usesWaterFog = false;
    bool usesAtmosphericVars = false;
    bool usesShadowUtil = false;
    bool usesAmbientOcclusion = false;
    bool usesSrgb = false;
    bool usesDeferredShading = false;
    bool usesGBufferUtil = false;
    bool usesScreenSpaceReflections = false;
    bool usesAlphaMask = false;
    bool usesReflectionProbes = false;
    bool attachesNoFeatures = false;
    bool mReservedFlag20 = false;
    bool usesPbrTerrain = false;
    bool usesToneMapping = false;
    bool mReservedFlag23 = false;
};
static_assert(sizeof(XeShaderFeatures) == 28);

// A uniform name with its hash computed once (hash * 33 + signed byte).
class XeHashedName
{
public:
    XeHashedName() = default;
    XeHashedName(const char* name) : XeHashedName(std::string(name)) {}
    XeHashedName(std::string name);

    const std::string& name() const { return mName; }
    std::uint64_t hash() const { return mHash; }
    bool operator==(const XeHashedName& other) const { return mHash == other.mHash; }

    static std::uint64_t hashOf(const std::string& name);

    struct Hasher
    {
        std::size_t operator()(const XeHashedName& name) const { return static_cast<std::size_t>(name.mHash); }
    };

private:
    std::string mName;
    std::uint64_t mHash = 0;
};

class XeRenderTarget;
class XeTexture;

class XeGLSLShader
{
public:
    static constexpr std::uint32_t NUM_GLTF_VARIANTS = 16;

    // The reserved uniforms the GL layer sets itself, by index.
    enum ReservedUniform
    {
        MODELVIEW_MATRIX = 0,
        PROJECTION_MATRIX,
        INVERSE_PROJECTION_MATRIX,
        MODELVIEW_PROJECTION_MATRIX,
        INVERSE_MODELVIEW_MATRIX,
        IDENTITY_MATRIX,
        NORMAL_MATRIX,
        TEXTURE_MATRIX0,
        TEXTURE_MATRIX1,
        TEXTURE_MATRIX2,
        TEXTURE_MATRIX3,
        LIGHT_POSITION = 27,
        LIGHT_DIRECTION,
        LIGHT_ATTENUATION,
        LIGHT_DEFERRED_ATTENUATION,
        LIGHT_DIFFUSE,
        LIGHT_AMBIENT,
        DIFFUSE_COLOR = 49,
        SUNLIGHT_COLOR = 74,
        AMBIENT_COLOR = 75,
        MINIMUM_ALPHA = 108,
        SUN_UP_FACTOR = 267,
        MOONLIGHT_COLOR = 268,
    };

    XeGLSLShader() = default;

    // Building and releasing.
    bool createShader();
    void attachObject(std::uint32_t object);
    bool attachVertexObject(const std::string& file);
    bool attachFragmentObject(const std::string& file);
    void unload();
    void releaseGLObjects();
    void addDefine(const std::string& name, const std::string& value);
    void addConstant(std::int32_t index);
    void clearDefines();
    XeUUID computeProgramHash() const;

    // Binding.
    void bind();
    void bind(bool rigged);
    void bind(std::uint8_t variant);
    static void unbind();

    // Mapping (after the files are attached).
    bool mapAttributes();
    bool mapUniforms();
    void mapUniform(std::int32_t index);
    std::int32_t getUniformLocation(const XeHashedName& name);
    std::int32_t getUniformLocation(std::uint32_t index);
    std::int32_t getTextureChannel(std::int32_t index) const { return mTextureChannels[index]; }
    // A reserved uniform the program has.
    bool hasUniform(std::uint32_t index) const
    {
        return index < mUniformLocations.size() && mUniformLocations[index] >= 0;
    }

    // Uniform values by reserved index; scalars and vectors skip values
    // already sent.
    void uniform1i(std::uint32_t index, std::int32_t i);
    void uniform1f(std::uint32_t index, float x);
    void uniform2f(std::uint32_t index, float x, float y);
    void uniform3f(std::uint32_t index, float x, float y, float z);
    void uniform4f(std::uint32_t index, float x, float y, float z, float w);
    void uniform2fv(std::uint32_t index, std::uint32_t count, const float* v);
    void uniform3fv(std::uint32_t index, std::uint32_t count, const float* v);
    void uniform4fv(std::uint32_t index, std::uint32_t count, const float* v);
    void uniformMatrix3fv(std::uint32_t index, std::uint32_t count, bool transpose, const float* v);
    void uniformMatrix3x4fv(std::uint32_t index, std::uint32_t count, bool transpose, const float* v);
    void uniformMatrix4fv(std::uint32_t index, std::uint32_t count, bool transpose, const float* v);
    // One untransposed matrix.
    void uniformMatrix3fv(std::uint32_t index, const float* v) { uniformMatrix3fv(index, 1, false, v); }
    void uniformMatrix4fv(std::uint32_t index, const float* v) { uniformMatrix4fv(index, 1, false, v); }
    // count vectors of size (2 to 4) floats, through the vector setters.
    void uniformfv(std::uint32_t index, std::int32_t size, std::int32_t count, const float* v);

    // Uniform values by hashed name; a name the program lacks does nothing.
    void uniform1i(const XeHashedName& name, std::int32_t i);
    void uniform1f(const XeHashedName& name, float x);
    void uniform2f(const XeHashedName& name, float x, float y);
    void uniform3f(const XeHashedName& name, float x, float y, float z);
    void uniform4f(const XeHashedName& name, float x, float y, float z, float w);
    void uniform3fv(const XeHashedName& name, std::uint32_t count, const float* v);
    void uniform4fv(const XeHashedName& name, std::uint32_t count, const float* v);
    void uniform4uiv(const XeHashedName& name, std::uint32_t count, const std::uint32_t* v);

    void setMinimumAlpha(float minimum);

    // Textures on the channel of a sampler uniform; -1 when it has none.
    std::int32_t enableTexture(std::int32_t index, std::uint32_t type);
    std::int32_t disableTexture(std::int32_t index, std::uint32_t type);
    // Binds to the sampler's channel; the channel, or -1 for an index out
    // of range or a uniform that is not a sampler.
    std::int32_t bindTexture(std::int32_t index, XeTexture* texture);
    // A render target's depth texture, or its colour texture colourIndex
    // with mips when the filtering option samples them.
    std::int32_t bindTexture(std::int32_t index, XeRenderTarget* target, bool depth,
                             std::uint32_t filteringOption, std::uint32_t colourIndex);

    // Profiling.
    static void beginProfile();
    // Stops profiling; with a JSON object, logs the report and fills it.
    static void finishProfile(boost::json::value& stats = sDefaultStats);
    void clearStats();
    void beginProfileQuery(bool forRuntime = false);
    bool readProfileQuery(bool forRuntime = false, bool forceRead = false);
    void dumpStats(boost::json::object& object) const;

    std::uint32_t mMatrixHash[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t mLightHash = 0xFFFFFFFFu;
    std::uint32_t mProgramObject = 0;
    std::vector<std::int32_t> mAttributeLocations;
    // Bit i set when reserved attribute i (location i) is active.
    std::uint32_t mAttributeMask = 0;
    std::vector<std::int32_t> mUniformLocations;
    std::unordered_map<XeHashedName, std::int32_t, XeHashedName::Hasher> mUniformsByName;
    std::unordered_map<std::int32_t, std::array<float, 4>> mValueCache;
    std::vector<std::int32_t> mTextureChannels;
    std::int32_t mTotalUniformSize = 0;
    std::int32_t mActiveTextureChannels = 0;
    std::int32_t mShaderLevel = 0;
    std::int32_t mShaderGroup = 0;
    bool mUniformsDirty = false;
    XeShaderFeatures mFeatures;
    std::vector<std::pair<std::string, std::uint32_t>> mShaderFiles;
    std::string mName;
    std::map<std::string, std::string> mDefines;
    XeUUID mProgramHash;
    bool mLoadedFromBinary = false;

    bool mProfilePending = false;
    std::uint32_t mTimerQuery = 0;
    std::uint32_t mSamplesQuery = 0;
    std::uint32_t mPrimitivesQuery = 0;
    std::uint64_t mTimeElapsed = 0;
    std::uint32_t mTrianglesDrawn = 0;
    std::uint64_t mSamplesDrawn = 0;
    std::uint32_t mBinds = 0;

    XeGLSLShader* mRiggedVariant = nullptr;
    std::vector<XeGLSLShader> mGLTFVariants;

    static std::uint32_t sCurBoundShader;
    static XeGLSLShader* sCurBoundShaderPtr;
    static std::set<XeGLSLShader*> sInstances;
    static std::map<std::string, std::string> sGlobalDefines;
    // The indexed-texture channel count the renderer supports; programs
    // with fragment lighting use it when they ask for more than one.
    static std::int32_t sIndexedTextureChannels;

    static bool sProfileEnabled;
    static std::uint64_t sTotalTimeElapsed;
    static std::uint32_t sTotalTrianglesDrawn;
    static std::uint64_t sTotalSamplesDrawn;
    static std::uint32_t sTotalBinds;
    static boost::json::value sDefaultStats;

private:
    // The location of a reserved index, -1 (with the once-only warning when
    // out of range) when nothing is to be sent.
    std::int32_t setterLocation(std::uint32_t index);
    // True when the cache already holds the value; otherwise stores it.
    bool cached(std::int32_t location, float x, float y, float z, float w);
    // -1 after the once-only warning when the index has no channel entry.
    std::int32_t channelOf(std::int32_t index) const;
    void sendUniform1i(std::int32_t location, std::int32_t i);
    void sendUniform1f(std::int32_t location, float x);
    void sendUniform2f(std::int32_t location, float x, float y);
    void sendUniform3f(std::int32_t location, float x, float y, float z);
    void sendUniform4f(std::int32_t location, float x, float y, float z, float w);
    void sendUniformfv(std::int32_t location, std::int32_t size, std::uint32_t count, const float* v);
    void logTextureChannels() const;
};

// Pending uniform values that an owner applies to programs as a group.
class XeUniformSet
{
public:
    void apply(XeGLSLShader* shader) const;

    std::vector<std::pair<std::int32_t, std::int32_t>> mIntegers;
    std::vector<std::pair<std::int32_t, float>> mFloats;
    std::vector<std::pair<std::int32_t, std::array<float, 4>>> mVectors4;
    std::vector<std::pair<std::int32_t, std::array<float, 3>>> mVectors3;
};

// The flat UI program ("UI Shader") and the single-colour program ("Solid
// Color Shader"): process-wide objects of the GL layer that the
// application's shader set configures and links.
extern XeGLSLShader gShaderUI;
extern XeGLSLShader gShaderSolidColor;
