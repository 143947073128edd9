#pragma once

// A linked GL program as the vertex buffers and the renderer see it: its GL
// name, the vertex attribute types it reads and the program bound now. The
// shader manager fills the rest of the program's bookkeeping.

#include <cstdint>

class XeGLSLShader
{
public:
    XeGLSLShader() = default;
    XeGLSLShader(const XeGLSLShader&) = delete;
    XeGLSLShader& operator=(const XeGLSLShader&) = delete;

    // Makes this program current. Binding a different program forgets the
    // vertex buffers' bound names (their attribute set-up belongs to the
    // program) and enables exactly the attribute arrays this program reads.
    void bind();
    // Binds no program.
    static void unbind();

    // GL program name (0 = none).
    std::uint32_t mProgramObject = 0;
    // Bit t set when the program reads vertex attribute type t (location t).
    std::uint32_t mAttributeMask = 0;

    // The program bound now; null when none is.
    static XeGLSLShader* sCurBoundShaderPtr;
};
