#include "glh_extensions.h"

#include "xegldispatch.h"

#include "xeerror.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

const char* gGLHExtensionString = nullptr;

namespace
{
struct EntryPointGate
{
    float mGate;
    std::span<const char* const> mNames;
};

// Entry points by the GL version that adds them, in the order they are loaded.
// The gate values sit just below each version so that a version computed in
// single precision (major + minor * 0.1) always reaches its own gate; GL 2.0
// is gated at 1.9.
constexpr const char* kGL12[] = {
    "glDrawRangeElements", "glTexImage3D", "glTexSubImage3D", "glCopyTexSubImage3D",
};
constexpr const char* kGL13[] = {
    "glActiveTexture", "glSampleCoverage", "glCompressedTexImage3D", "glCompressedTexImage2D",
    "glCompressedTexImage1D", "glCompressedTexSubImage3D", "glCompressedTexSubImage2D",
    "glCompressedTexSubImage1D", "glGetCompressedTexImage", "glClientActiveTexture",
    "glMultiTexCoord1d", "glMultiTexCoord1dv", "glMultiTexCoord1f", "glMultiTexCoord1fv",
    "glMultiTexCoord1i", "glMultiTexCoord1iv", "glMultiTexCoord1s", "glMultiTexCoord1sv",
    "glMultiTexCoord2d", "glMultiTexCoord2dv", "glMultiTexCoord2f", "glMultiTexCoord2fv",
    "glMultiTexCoord2i", "glMultiTexCoord2iv", "glMultiTexCoord2s", "glMultiTexCoord2sv",
    "glMultiTexCoord3d", "glMultiTexCoord3dv", "glMultiTexCoord3f", "glMultiTexCoord3fv",
    "glMultiTexCoord3i", "glMultiTexCoord3iv", "glMultiTexCoord3s", "glMultiTexCoord3sv",
    "glMultiTexCoord4d", "glMultiTexCoord4dv", "glMultiTexCoord4f", "glMultiTexCoord4fv",
    "glMultiTexCoord4i", "glMultiTexCoord4iv", "glMultiTexCoord4s", "glMultiTexCoord4sv",
    "glLoadTransposeMatrixf", "glLoadTransposeMatrixd", "glMultTransposeMatrixf",
    "glMultTransposeMatrixd",
};
constexpr const char* kGL14[] = {
    "glBlendFuncSeparate", "glMultiDrawArrays", "glMultiDrawElements", "glPointParameterf",
    "glPointParameterfv", "glPointParameteri", "glPointParameteriv", "glFogCoordf", "glFogCoordfv",
    "glFogCoordd", "glFogCoorddv", "glFogCoordPointer", "glSecondaryColor3b",
    "glSecondaryColor3bv", "glSecondaryColor3d", "glSecondaryColor3dv", "glSecondaryColor3f",
    "glSecondaryColor3fv", "glSecondaryColor3i", "glSecondaryColor3iv", "glSecondaryColor3s",
    "glSecondaryColor3sv", "glSecondaryColor3ub", "glSecondaryColor3ubv", "glSecondaryColor3ui",
    "glSecondaryColor3uiv", "glSecondaryColor3us", "glSecondaryColor3usv",
    "glSecondaryColorPointer", "glWindowPos2d", "glWindowPos2dv", "glWindowPos2f",
    "glWindowPos2fv", "glWindowPos2i", "glWindowPos2iv", "glWindowPos2s", "glWindowPos2sv",
    "glWindowPos3d", "glWindowPos3dv", "glWindowPos3f", "glWindowPos3fv", "glWindowPos3i",
    "glWindowPos3iv", "glWindowPos3s", "glWindowPos3sv",
};
constexpr const char* kGL15[] = {
    "glGenQueries", "glDeleteQueries", "glIsQuery", "glBeginQuery", "glEndQuery", "glGetQueryiv",
    "glGetQueryObjectiv", "glGetQueryObjectuiv", "glBindBuffer", "glDeleteBuffers", "glGenBuffers",
    "glIsBuffer", "glBufferData", "glBufferSubData", "glGetBufferSubData", "glMapBuffer",
    "glUnmapBuffer", "glGetBufferParameteriv", "glGetBufferPointerv",
};
constexpr const char* kGL20[] = {
    "glBlendEquationSeparate", "glDrawBuffers", "glStencilOpSeparate", "glStencilFuncSeparate",
    "glStencilMaskSeparate", "glAttachShader", "glBindAttribLocation", "glCompileShader",
    "glCreateProgram", "glCreateShader", "glDeleteProgram", "glDeleteShader", "glDetachShader",
    "glDisableVertexAttribArray", "glEnableVertexAttribArray", "glGetActiveAttrib",
    "glGetActiveUniform", "glGetAttachedShaders", "glGetAttribLocation", "glGetProgramiv",
    "glGetProgramInfoLog", "glGetShaderiv", "glGetShaderInfoLog", "glGetShaderSource",
    "glGetUniformLocation", "glGetUniformfv", "glGetUniformiv", "glGetVertexAttribdv",
    "glGetVertexAttribfv", "glGetVertexAttribiv", "glGetVertexAttribPointerv", "glIsProgram",
    "glIsShader", "glLinkProgram", "glShaderSource", "glUseProgram", "glUniform1f", "glUniform2f",
    "glUniform3f", "glUniform4f", "glUniform1i", "glUniform2i", "glUniform3i", "glUniform4i",
    "glUniform1fv", "glUniform2fv", "glUniform3fv", "glUniform4fv", "glUniform1iv", "glUniform2iv",
    "glUniform3iv", "glUniform4iv", "glUniformMatrix2fv", "glUniformMatrix3fv",
    "glUniformMatrix4fv", "glValidateProgram", "glVertexAttrib1d", "glVertexAttrib1dv",
    "glVertexAttrib1f", "glVertexAttrib1fv", "glVertexAttrib1s", "glVertexAttrib1sv",
    "glVertexAttrib2d", "glVertexAttrib2dv", "glVertexAttrib2f", "glVertexAttrib2fv",
    "glVertexAttrib2s", "glVertexAttrib2sv", "glVertexAttrib3d", "glVertexAttrib3dv",
    "glVertexAttrib3f", "glVertexAttrib3fv", "glVertexAttrib3s", "glVertexAttrib3sv",
    "glVertexAttrib4Nbv", "glVertexAttrib4Niv", "glVertexAttrib4Nsv", "glVertexAttrib4Nub",
    "glVertexAttrib4Nubv", "glVertexAttrib4Nuiv", "glVertexAttrib4Nusv", "glVertexAttrib4bv",
    "glVertexAttrib4d", "glVertexAttrib4dv", "glVertexAttrib4f", "glVertexAttrib4fv",
    "glVertexAttrib4iv", "glVertexAttrib4s", "glVertexAttrib4sv", "glVertexAttrib4ubv",
    "glVertexAttrib4uiv", "glVertexAttrib4usv", "glVertexAttribPointer",
};
constexpr const char* kGL21[] = {
    "glUniformMatrix2x3fv", "glUniformMatrix3x2fv", "glUniformMatrix2x4fv", "glUniformMatrix4x2fv",
    "glUniformMatrix3x4fv", "glUniformMatrix4x3fv",
};
constexpr const char* kGL30[] = {
    "glColorMaski", "glGetBooleani_v", "glGetIntegeri_v", "glEnablei", "glDisablei",
    "glIsEnabledi", "glBeginTransformFeedback", "glEndTransformFeedback", "glBindBufferRange",
    "glBindBufferBase", "glTransformFeedbackVaryings", "glGetTransformFeedbackVarying",
    "glClampColor", "glBeginConditionalRender", "glEndConditionalRender", "glVertexAttribIPointer",
    "glGetVertexAttribIiv", "glGetVertexAttribIuiv", "glVertexAttribI1i", "glVertexAttribI2i",
    "glVertexAttribI3i", "glVertexAttribI4i", "glVertexAttribI1ui", "glVertexAttribI2ui",
    "glVertexAttribI3ui", "glVertexAttribI4ui", "glVertexAttribI1iv", "glVertexAttribI2iv",
    "glVertexAttribI3iv", "glVertexAttribI4iv", "glVertexAttribI1uiv", "glVertexAttribI2uiv",
    "glVertexAttribI3uiv", "glVertexAttribI4uiv", "glVertexAttribI4bv", "glVertexAttribI4sv",
    "glVertexAttribI4ubv", "glVertexAttribI4usv", "glGetUniformuiv", "glBindFragDataLocation",
    "glGetFragDataLocation", "glUniform1ui", "glUniform2ui", "glUniform3ui", "glUniform4ui",
    "glUniform1uiv", "glUniform2uiv", "glUniform3uiv", "glUniform4uiv", "glTexParameterIiv",
    "glTexParameterIuiv", "glGetTexParameterIiv", "glGetTexParameterIuiv", "glClearBufferiv",
    "glClearBufferuiv", "glClearBufferfv", "glClearBufferfi", "glGetStringi", "glIsRenderbuffer",
    "glBindRenderbuffer", "glDeleteRenderbuffers", "glGenRenderbuffers", "glRenderbufferStorage",
    "glGetRenderbufferParameteriv", "glIsFramebuffer", "glBindFramebuffer", "glDeleteFramebuffers",
    "glGenFramebuffers", "glCheckFramebufferStatus", "glFramebufferTexture1D",
    "glFramebufferTexture2D", "glFramebufferTexture3D", "glFramebufferRenderbuffer",
    "glGetFramebufferAttachmentParameteriv", "glGenerateMipmap", "glBlitFramebuffer",
    "glRenderbufferStorageMultisample", "glFramebufferTextureLayer", "glMapBufferRange",
    "glFlushMappedBufferRange", "glBindVertexArray", "glDeleteVertexArrays", "glGenVertexArrays",
    "glIsVertexArray",
};
constexpr const char* kGL31[] = {
    "glDrawArraysInstanced", "glDrawElementsInstanced", "glTexBuffer", "glPrimitiveRestartIndex",
    "glCopyBufferSubData", "glGetUniformIndices", "glGetActiveUniformsiv",
    "glGetActiveUniformName", "glGetUniformBlockIndex", "glGetActiveUniformBlockiv",
    "glGetActiveUniformBlockName", "glUniformBlockBinding",
};
constexpr const char* kGL32[] = {
    "glDrawElementsBaseVertex", "glDrawRangeElementsBaseVertex",
    "glDrawElementsInstancedBaseVertex", "glMultiDrawElementsBaseVertex", "glProvokingVertex",
    "glFenceSync", "glIsSync", "glDeleteSync", "glClientWaitSync", "glWaitSync", "glGetInteger64v",
    "glGetSynciv", "glGetInteger64i_v", "glGetBufferParameteri64v", "glFramebufferTexture",
    "glTexImage2DMultisample", "glTexImage3DMultisample", "glGetMultisamplefv", "glSampleMaski",
};
constexpr const char* kGL33[] = {
    "glBindFragDataLocationIndexed", "glGetFragDataIndex", "glGenSamplers", "glDeleteSamplers",
    "glIsSampler", "glBindSampler", "glSamplerParameteri", "glSamplerParameteriv",
    "glSamplerParameterf", "glSamplerParameterfv", "glSamplerParameterIiv",
    "glSamplerParameterIuiv", "glGetSamplerParameteriv", "glGetSamplerParameterIiv",
    "glGetSamplerParameterfv", "glGetSamplerParameterIuiv", "glQueryCounter",
    "glGetQueryObjecti64v", "glGetQueryObjectui64v", "glVertexAttribDivisor", "glVertexAttribP1ui",
    "glVertexAttribP1uiv", "glVertexAttribP2ui", "glVertexAttribP2uiv", "glVertexAttribP3ui",
    "glVertexAttribP3uiv", "glVertexAttribP4ui", "glVertexAttribP4uiv", "glVertexP2ui",
    "glVertexP2uiv", "glVertexP3ui", "glVertexP3uiv", "glVertexP4ui", "glVertexP4uiv",
    "glTexCoordP1ui", "glTexCoordP1uiv", "glTexCoordP2ui", "glTexCoordP2uiv", "glTexCoordP3ui",
    "glTexCoordP3uiv", "glTexCoordP4ui", "glTexCoordP4uiv", "glMultiTexCoordP1ui",
    "glMultiTexCoordP1uiv", "glMultiTexCoordP2ui", "glMultiTexCoordP2uiv", "glMultiTexCoordP3ui",
    "glMultiTexCoordP3uiv", "glMultiTexCoordP4ui", "glMultiTexCoordP4uiv", "glNormalP3ui",
    "glNormalP3uiv", "glColorP3ui", "glColorP3uiv", "glColorP4ui", "glColorP4uiv",
    "glSecondaryColorP3ui", "glSecondaryColorP3uiv",
};
constexpr const char* kGL40[] = {
    "glMinSampleShading", "glBlendEquationi", "glBlendEquationSeparatei", "glBlendFunci",
    "glBlendFuncSeparatei", "glDrawArraysIndirect", "glDrawElementsIndirect", "glUniform1d",
    "glUniform2d", "glUniform3d", "glUniform4d", "glUniform1dv", "glUniform2dv", "glUniform3dv",
    "glUniform4dv", "glUniformMatrix2dv", "glUniformMatrix3dv", "glUniformMatrix4dv",
    "glUniformMatrix2x3dv", "glUniformMatrix2x4dv", "glUniformMatrix3x2dv", "glUniformMatrix3x4dv",
    "glUniformMatrix4x2dv", "glUniformMatrix4x3dv", "glGetUniformdv",
    "glGetSubroutineUniformLocation", "glGetSubroutineIndex", "glGetActiveSubroutineUniformiv",
    "glGetActiveSubroutineUniformName", "glGetActiveSubroutineName", "glUniformSubroutinesuiv",
    "glGetUniformSubroutineuiv", "glGetProgramStageiv", "glPatchParameteri", "glPatchParameterfv",
    "glBindTransformFeedback", "glDeleteTransformFeedbacks", "glGenTransformFeedbacks",
    "glIsTransformFeedback", "glPauseTransformFeedback", "glResumeTransformFeedback",
    "glDrawTransformFeedback", "glDrawTransformFeedbackStream", "glBeginQueryIndexed",
    "glEndQueryIndexed", "glGetQueryIndexediv",
};
constexpr const char* kGL41[] = {
    "glReleaseShaderCompiler", "glShaderBinary", "glGetShaderPrecisionFormat", "glDepthRangef",
    "glClearDepthf", "glGetProgramBinary", "glProgramBinary", "glProgramParameteri",
    "glUseProgramStages", "glActiveShaderProgram", "glCreateShaderProgramv",
    "glBindProgramPipeline", "glDeleteProgramPipelines", "glGenProgramPipelines",
    "glIsProgramPipeline", "glGetProgramPipelineiv", "glProgramUniform1i", "glProgramUniform1iv",
    "glProgramUniform1f", "glProgramUniform1fv", "glProgramUniform1d", "glProgramUniform1dv",
    "glProgramUniform1ui", "glProgramUniform1uiv", "glProgramUniform2i", "glProgramUniform2iv",
    "glProgramUniform2f", "glProgramUniform2fv", "glProgramUniform2d", "glProgramUniform2dv",
    "glProgramUniform2ui", "glProgramUniform2uiv", "glProgramUniform3i", "glProgramUniform3iv",
    "glProgramUniform3f", "glProgramUniform3fv", "glProgramUniform3d", "glProgramUniform3dv",
    "glProgramUniform3ui", "glProgramUniform3uiv", "glProgramUniform4i", "glProgramUniform4iv",
    "glProgramUniform4f", "glProgramUniform4fv", "glProgramUniform4d", "glProgramUniform4dv",
    "glProgramUniform4ui", "glProgramUniform4uiv", "glProgramUniformMatrix2fv",
    "glProgramUniformMatrix3fv", "glProgramUniformMatrix4fv", "glProgramUniformMatrix2dv",
    "glProgramUniformMatrix3dv", "glProgramUniformMatrix4dv", "glProgramUniformMatrix2x3fv",
    "glProgramUniformMatrix3x2fv", "glProgramUniformMatrix2x4fv", "glProgramUniformMatrix4x2fv",
    "glProgramUniformMatrix3x4fv", "glProgramUniformMatrix4x3fv", "glProgramUniformMatrix2x3dv",
    "glProgramUniformMatrix3x2dv", "glProgramUniformMatrix2x4dv", "glProgramUniformMatrix4x2dv",
    "glProgramUniformMatrix3x4dv", "glProgramUniformMatrix4x3dv", "glValidateProgramPipeline",
    "glGetProgramPipelineInfoLog", "glVertexAttribL1d", "glVertexAttribL2d", "glVertexAttribL3d",
    "glVertexAttribL4d", "glVertexAttribL1dv", "glVertexAttribL2dv", "glVertexAttribL3dv",
    "glVertexAttribL4dv", "glVertexAttribLPointer", "glGetVertexAttribLdv", "glViewportArrayv",
    "glViewportIndexedf", "glViewportIndexedfv", "glScissorArrayv", "glScissorIndexed",
    "glScissorIndexedv", "glDepthRangeArrayv", "glDepthRangeIndexed", "glGetFloati_v",
    "glGetDoublei_v",
};
constexpr const char* kGL42[] = {
    "glDrawArraysInstancedBaseInstance", "glDrawElementsInstancedBaseInstance",
    "glDrawElementsInstancedBaseVertexBaseInstance", "glGetInternalformativ",
    "glGetActiveAtomicCounterBufferiv", "glBindImageTexture", "glMemoryBarrier", "glTexStorage1D",
    "glTexStorage2D", "glTexStorage3D", "glDrawTransformFeedbackInstanced",
    "glDrawTransformFeedbackStreamInstanced",
};
constexpr const char* kGL43[] = {
    "glClearBufferData", "glClearBufferSubData", "glDispatchCompute", "glDispatchComputeIndirect",
    "glCopyImageSubData", "glFramebufferParameteri", "glGetFramebufferParameteriv",
    "glGetInternalformati64v", "glInvalidateTexSubImage", "glInvalidateTexImage",
    "glInvalidateBufferSubData", "glInvalidateBufferData", "glInvalidateFramebuffer",
    "glInvalidateSubFramebuffer", "glMultiDrawArraysIndirect", "glMultiDrawElementsIndirect",
    "glGetProgramInterfaceiv", "glGetProgramResourceIndex", "glGetProgramResourceName",
    "glGetProgramResourceiv", "glGetProgramResourceLocation", "glGetProgramResourceLocationIndex",
    "glShaderStorageBlockBinding", "glTexBufferRange", "glTexStorage2DMultisample",
    "glTexStorage3DMultisample", "glTextureView", "glBindVertexBuffer", "glVertexAttribFormat",
    "glVertexAttribIFormat", "glVertexAttribLFormat", "glVertexAttribBinding",
    "glVertexBindingDivisor", "glDebugMessageControl", "glDebugMessageInsert",
    "glDebugMessageCallback", "glGetDebugMessageLog", "glPushDebugGroup", "glPopDebugGroup",
    "glObjectLabel", "glGetObjectLabel", "glObjectPtrLabel", "glGetObjectPtrLabel",
};
constexpr const char* kGL44[] = {
    "glBufferStorage", "glClearTexImage", "glClearTexSubImage", "glBindBuffersBase",
    "glBindBuffersRange", "glBindTextures", "glBindSamplers", "glBindImageTextures",
    "glBindVertexBuffers",
};
constexpr const char* kGL45[] = {
    "glClipControl", "glCreateTransformFeedbacks", "glTransformFeedbackBufferBase",
    "glTransformFeedbackBufferRange", "glGetTransformFeedbackiv", "glGetTransformFeedbacki_v",
    "glGetTransformFeedbacki64_v", "glCreateBuffers", "glNamedBufferStorage", "glNamedBufferData",
    "glNamedBufferSubData", "glCopyNamedBufferSubData", "glClearNamedBufferData",
    "glClearNamedBufferSubData", "glMapNamedBuffer", "glMapNamedBufferRange", "glUnmapNamedBuffer",
    "glFlushMappedNamedBufferRange", "glGetNamedBufferParameteriv",
    "glGetNamedBufferParameteri64v", "glGetNamedBufferPointerv", "glGetNamedBufferSubData",
    "glCreateFramebuffers", "glNamedFramebufferRenderbuffer", "glNamedFramebufferParameteri",
    "glNamedFramebufferTexture", "glNamedFramebufferTextureLayer", "glNamedFramebufferDrawBuffer",
    "glNamedFramebufferDrawBuffers", "glNamedFramebufferReadBuffer",
    "glInvalidateNamedFramebufferData", "glInvalidateNamedFramebufferSubData",
    "glClearNamedFramebufferiv", "glClearNamedFramebufferuiv", "glClearNamedFramebufferfv",
    "glClearNamedFramebufferfi", "glBlitNamedFramebuffer", "glCheckNamedFramebufferStatus",
    "glGetNamedFramebufferParameteriv", "glGetNamedFramebufferAttachmentParameteriv",
    "glCreateRenderbuffers", "glNamedRenderbufferStorage", "glNamedRenderbufferStorageMultisample",
    "glGetNamedRenderbufferParameteriv", "glCreateTextures", "glTextureBuffer",
    "glTextureBufferRange", "glTextureStorage1D", "glTextureStorage2D", "glTextureStorage3D",
    "glTextureStorage2DMultisample", "glTextureStorage3DMultisample", "glTextureSubImage1D",
    "glTextureSubImage2D", "glTextureSubImage3D", "glCompressedTextureSubImage1D",
    "glCompressedTextureSubImage2D", "glCompressedTextureSubImage3D", "glCopyTextureSubImage1D",
    "glCopyTextureSubImage2D", "glCopyTextureSubImage3D", "glTextureParameterf",
    "glTextureParameterfv", "glTextureParameteri", "glTextureParameterIiv",
    "glTextureParameterIuiv", "glTextureParameteriv", "glGenerateTextureMipmap",
    "glBindTextureUnit", "glGetTextureImage", "glGetCompressedTextureImage",
    "glGetTextureLevelParameterfv", "glGetTextureLevelParameteriv", "glGetTextureParameterfv",
    "glGetTextureParameterIiv", "glGetTextureParameterIuiv", "glGetTextureParameteriv",
    "glCreateVertexArrays", "glDisableVertexArrayAttrib", "glEnableVertexArrayAttrib",
    "glVertexArrayElementBuffer", "glVertexArrayVertexBuffer", "glVertexArrayVertexBuffers",
    "glVertexArrayAttribBinding", "glVertexArrayAttribFormat", "glVertexArrayAttribIFormat",
    "glVertexArrayAttribLFormat", "glVertexArrayBindingDivisor", "glGetVertexArrayiv",
    "glGetVertexArrayIndexediv", "glGetVertexArrayIndexed64iv", "glCreateSamplers",
    "glCreateProgramPipelines", "glCreateQueries", "glGetQueryBufferObjecti64v",
    "glGetQueryBufferObjectiv", "glGetQueryBufferObjectui64v", "glGetQueryBufferObjectuiv",
    "glMemoryBarrierByRegion", "glGetTextureSubImage", "glGetCompressedTextureSubImage",
    "glGetGraphicsResetStatus", "glGetnCompressedTexImage", "glGetnTexImage", "glGetnUniformdv",
    "glGetnUniformfv", "glGetnUniformiv", "glGetnUniformuiv", "glReadnPixels", "glGetnMapdv",
    "glGetnMapfv", "glGetnMapiv", "glGetnPixelMapfv", "glGetnPixelMapuiv", "glGetnPixelMapusv",
    "glGetnPolygonStipple", "glGetnColorTable", "glGetnConvolutionFilter", "glGetnSeparableFilter",
    "glGetnHistogram", "glGetnMinmax", "glTextureBarrier",
};
constexpr const char* kGL46[] = {
    "glSpecializeShader", "glMultiDrawArraysIndirectCount", "glMultiDrawElementsIndirectCount",
    "glPolygonOffsetClamp",
};

const EntryPointGate kGates[] = {
    {1.19f, std::span<const char* const>(kGL12)},
    {1.29f, std::span<const char* const>(kGL13)},
    {1.39f, std::span<const char* const>(kGL14)},
    {1.49f, std::span<const char* const>(kGL15)},
    {1.9f, std::span<const char* const>(kGL20)},
    {2.09f, std::span<const char* const>(kGL21)},
    {2.99f, std::span<const char* const>(kGL30)},
    {3.09f, std::span<const char* const>(kGL31)},
    {3.19f, std::span<const char* const>(kGL32)},
    {3.29f, std::span<const char* const>(kGL33)},
    {3.99f, std::span<const char* const>(kGL40)},
    {4.09f, std::span<const char* const>(kGL41)},
    {4.19f, std::span<const char* const>(kGL42)},
    {4.29f, std::span<const char* const>(kGL43)},
    {4.39f, std::span<const char* const>(kGL44)},
    {4.49f, std::span<const char* const>(kGL45)},
    {4.59f, std::span<const char* const>(kGL46)},
};

// How many gates the last gated load reached; read by every thread that
// issues GL calls.
std::atomic<int> sGatesReached{0};

// The combined string's storage; gGLHExtensionString points into it.
std::string& extensionStorage()
{
    static std::string storage;
    return storage;
}

const std::unordered_map<std::string_view, int>& gateIndexByName()
{
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> map;
        for (int gate = 0; gate < static_cast<int>(std::size(kGates)); ++gate)
        {
            for (const char* name : kGates[gate].mNames)
            {
                map.emplace(name, gate);
            }
        }
        return map;
    }();
    return index;
}

// The GL half of the combined string. A core-profile context has no
// GL_EXTENSIONS string, so from GL 3.0 on the names are read one by one.
bool readGLExtensions(std::string& out)
{
    XeGLDispatch& gl = xe_gl();
    if (gl.contextVersion() >= 30)
    {
        GLint count = 0;
        gl.getIntegerv(GL_NUM_EXTENSIONS, &count);
        if (count <= 0)
        {
            return false;
        }
        for (GLint i = 0; i < count; ++i)
        {
            const unsigned char* name = gl.getStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            if (name && *name)
            {
                if (!out.empty())
                {
                    out += ' ';
                }
                out += reinterpret_cast<const char*>(name);
            }
        }
        return true;
    }
    const unsigned char* text = gl.getString(GL_EXTENSIONS);
    if (!text)
    {
        return false;
    }
    out = reinterpret_cast<const char*>(text);
    return true;
}

bool buildExtensionString()
{
    std::string combined;
    if (!readGLExtensions(combined))
    {
        return false;
    }
    const char* windowSystem = xe_gl().windowSystemExtensions();
    combined += ' ';
    combined += windowSystem ? windowSystem : "";
    combined += ' ';
    extensionStorage() = std::move(combined);
    gGLHExtensionString = extensionStorage().c_str();
    return true;
}

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Window-system extensions whose entry points libepoxy resolves by itself
// once the extension is present.
constexpr std::string_view kLoadableExtensions[] = {
    "GLX_AMD_gpu_association",
    "GLX_ARB_create_context",
};
} // namespace

bool glh_load_extensions(const char* names)
{
    if (!gGLHExtensionString && !buildExtensionString())
    {
        return false;
    }
    if (!names)
    {
        return true;
    }
    bool all = true;
    std::string_view rest(names);
    while (!rest.empty())
    {
        std::size_t start = 0;
        while (start < rest.size() && isSeparator(rest[start]))
        {
            ++start;
        }
        std::size_t end = start;
        while (end < rest.size() && !isSeparator(rest[end]))
        {
            ++end;
        }
        if (end > start)
        {
            std::string name(rest.substr(start, end - start));
            // Both run for every name, even after one failed.
            const bool has = glh_has_extension(name.c_str());
            const bool loaded = glh_load_extension(name.c_str());
            all = all && has && loaded;
        }
        rest.remove_prefix(end);
    }
    return all;
}

bool glh_has_extension(const char* name)
{
    if (!gGLHExtensionString || !name || !*name)
    {
        return false;
    }
    const std::string_view all(gGLHExtensionString);
    const std::string_view wanted(name);
    for (std::size_t at = all.find(wanted); at != std::string_view::npos; at = all.find(wanted, at + 1))
    {
        const bool startsWord = at == 0 || isSeparator(all[at - 1]);
        const std::size_t after = at + wanted.size();
        const bool endsWord = after == all.size() || isSeparator(all[after]);
        if (startsWord && endsWord)
        {
            return true;
        }
    }
    return false;
}

bool glh_load_extension(const char* name)
{
    if (!name)
    {
        return false;
    }
    for (std::string_view known : kLoadableExtensions)
    {
        if (known == name)
        {
            return true;
        }
    }
    return false;
}

void glh_reset_extension_string()
{
    gGLHExtensionString = nullptr;
    extensionStorage().clear();
}

void glh_load_entry_points(float glVersion)
{
    XE_DEBUGS("RenderInit") << "GL Probe: Getting symbols";
    int reached = 0;
    for (const EntryPointGate& gate : kGates)
    {
        if (glVersion < gate.mGate)
        {
            break;
        }
        ++reached;
    }
    sGatesReached = reached;
}

bool glh_can_call(const char* name)
{
    if (!name)
    {
        return false;
    }
    const auto& index = gateIndexByName();
    const auto found = index.find(name);
    return found == index.end() || found->second < sGatesReached.load();
}

float glh_entry_point_gate(const char* name)
{
    if (!name)
    {
        return 0.0f;
    }
    const auto& index = gateIndexByName();
    const auto found = index.find(name);
    return found == index.end() ? 0.0f : kGates[found->second].mGate;
}
