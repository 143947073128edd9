#include "xeglslshader.h"

#include "xegldispatch.h"
#include "xevertexbuffer.h"

#include <algorithm>
#include <iterator>

XeGLSLShader* XeGLSLShader::sCurBoundShaderPtr = nullptr;

const std::array<const char*, XeGLSLShader::RESERVED_COUNT> XeGLSLShader::sReservedUniformNames = [] {
    std::array<const char*, RESERVED_COUNT> names{};
    names[MODELVIEW_MATRIX] = "modelview_matrix";
    names[PROJECTION_MATRIX] = "projection_matrix";
    names[INVERSE_PROJECTION_MATRIX] = "inv_proj";
    names[MODELVIEW_PROJECTION_MATRIX] = "modelview_projection_matrix";
    names[INVERSE_MODELVIEW_MATRIX] = "inv_modelview";
    names[IDENTITY_MATRIX] = "identity_matrix";
    names[NORMAL_MATRIX] = "normal_matrix";
    names[TEXTURE_MATRIX0] = "texture_matrix0";
    names[TEXTURE_MATRIX1] = "texture_matrix1";
    names[TEXTURE_MATRIX2] = "texture_matrix2";
    names[TEXTURE_MATRIX3] = "texture_matrix3";
    names[LIGHT_POSITION] = "light_position";
    names[LIGHT_DIRECTION] = "light_direction";
    names[LIGHT_ATTENUATION] = "light_attenuation";
    names[LIGHT_DEFERRED_ATTENUATION] = "light_deferred_attenuation";
    names[LIGHT_DIFFUSE] = "light_diffuse";
    names[LIGHT_AMBIENT] = "light_ambient";
    names[DIFFUSE_COLOR] = "color";
    names[SUNLIGHT_COLOR] = "sunlight_color";
    names[AMBIENT_COLOR] = "ambient_color";
    names[SUN_UP_FACTOR] = "sun_up_factor";
    names[MOONLIGHT_COLOR] = "moonlight_color";
    return names;
}();

XeGLSLShader::XeGLSLShader()
{
    std::fill(std::begin(mUniform), std::end(mUniform), -1);
}

void XeGLSLShader::mapUniforms()
{
    for (std::int32_t i = 0; i < RESERVED_COUNT; ++i)
    {
        const char* name = sReservedUniformNames[i];
        mUniform[i] = name && mProgramObject ? xe_gl().getUniformLocation(mProgramObject, name) : -1;
    }
}

void XeGLSLShader::uniform4f(std::int32_t index, float x, float y, float z, float w)
{
    if (hasUniform(index))
    {
        xe_gl().uniform4f(mUniform[index], x, y, z, w);
    }
}

void XeGLSLShader::uniformMatrix3fv(std::int32_t index, const float* values)
{
    if (hasUniform(index))
    {
        xe_gl().uniformMatrix3fv(mUniform[index], 1, false, values);
    }
}

void XeGLSLShader::uniformMatrix4fv(std::int32_t index, const float* values)
{
    if (hasUniform(index))
    {
        xe_gl().uniformMatrix4fv(mUniform[index], 1, false, values);
    }
}

void XeGLSLShader::uniform1i(std::int32_t index, std::int32_t value)
{
    if (hasUniform(index))
    {
        xe_gl().uniform1i(mUniform[index], value);
    }
}

void XeGLSLShader::uniform3f(std::int32_t index, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    uniformfv(index, 3, 1, v);
}

void XeGLSLShader::uniformfv(std::int32_t index, std::int32_t size, std::int32_t count, const float* values)
{
    if (hasUniform(index))
    {
        xe_gl().uniformfv(mUniform[index], size, count, values);
    }
}

void XeGLSLShader::bind()
{
    if (sCurBoundShaderPtr != this)
    {
        XeVertexBuffer::unbind();
        xe_gl().useProgram(mProgramObject);
        sCurBoundShaderPtr = this;
    }
    XeVertexBuffer::setupClientArrays(mAttributeMask);
}

void XeGLSLShader::unbind()
{
    if (sCurBoundShaderPtr)
    {
        XeVertexBuffer::unbind();
        xe_gl().useProgram(0);
        sCurBoundShaderPtr = nullptr;
    }
}
