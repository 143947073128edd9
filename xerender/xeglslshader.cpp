#include "xeglslshader.h"

#include "xegldispatch.h"
#include "xevertexbuffer.h"

XeGLSLShader* XeGLSLShader::sCurBoundShaderPtr = nullptr;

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
