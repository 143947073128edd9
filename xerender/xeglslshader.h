#pragma once

// A linked GL program as the vertex buffers and the renderer see it: its GL
// name, the vertex attribute types it reads and the program bound now. The
// shader manager fills the rest of the program's bookkeeping.

#include <array>
#include <cstdint>

// The features a program is built with: the number of indexed texture
// channels, then one-byte flags the shader manager reads (the renderer tests
// the first three, the lighting and atmospherics ones). Hashed as raw bytes.
struct XeShaderFeatures
{
    std::int32_t mIndexedTextureChannels = 0;
    bool usesVertexLighting = false;
    bool usesVertexAtmospherics = false;
    bool usesFragmentLighting = false;
    bool mOtherFlags[21] = {};
};
static_assert(sizeof(XeShaderFeatures) == 28);

class XeGLSLShader
{
public:
    XeGLSLShader();
    XeGLSLShader(const XeGLSLShader&) = delete;
    XeGLSLShader& operator=(const XeGLSLShader&) = delete;

    // Makes this program current. Binding a different program forgets the
    // vertex buffers' bound names (their attribute set-up belongs to the
    // program) and enables exactly the attribute arrays this program reads.
    void bind();
    // Binds no program.
    static void unbind();

    // The reserved uniforms the renderer sets, by index.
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
        SUN_UP_FACTOR = 267,
        MOONLIGHT_COLOR = 268,
        RESERVED_COUNT = 269
    };
    // Null where the renderer sets no uniform of that index.
    static const std::array<const char*, RESERVED_COUNT> sReservedUniformNames;

    // Looks up the reserved uniforms of the linked program.
    void mapUniforms();
    // A reserved uniform the program has; location -1 means it has none.
    bool hasUniform(std::int32_t index) const { return mUniform[index] >= 0; }
    void uniform4f(std::int32_t index, float x, float y, float z, float w);
    void uniformMatrix3fv(std::int32_t index, const float* values);
    void uniformMatrix4fv(std::int32_t index, const float* values);
    void uniform1i(std::int32_t index, std::int32_t value);
    void uniform3f(std::int32_t index, float x, float y, float z);
    // count vectors of size (2 to 4) floats.
    void uniformfv(std::int32_t index, std::int32_t size, std::int32_t count, const float* values);

    // GL program name (0 = none).
    std::uint32_t mProgramObject = 0;
    // Bit t set when the program reads vertex attribute type t (location t).
    std::uint32_t mAttributeMask = 0;
    // Locations of the reserved uniforms (-1 = absent).
    std::int32_t mUniform[RESERVED_COUNT];
    // The renderer's matrix hashes this program last received, per mode.
    std::uint32_t mMatrixHash[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // The renderer's light hash this program last received.
    std::uint32_t mLightHash = 0xFFFFFFFFu;
    XeShaderFeatures mFeatures;

    // The program bound now; null when none is.
    static XeGLSLShader* sCurBoundShaderPtr;
};
