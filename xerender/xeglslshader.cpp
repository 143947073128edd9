#include "xeglslshader.h"

#include "xegldispatch.h"
#include "xevertexbuffer.h"

#include <algorithm>
#include <iterator>

XeGLSLShader* XeGLSLShader::sCurBoundShaderPtr = nullptr;

const char* const XeGLSLShader::sReservedUniformNames[RESERVED_COUNT] = {
    "modelview_matrix", "projection_matrix", "inv_proj", "modelview_projection_matrix", "inv_modelview",
    "identity_matrix", "normal_matrix", "texture_matrix0", "texture_matrix1", "texture_matrix2",
    "texture_matrix3", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "color",
};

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
