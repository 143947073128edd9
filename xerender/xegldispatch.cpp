#include "xegldispatch.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

namespace
{
XeGLDispatch sDefaultDispatch;
XeGLDispatch* sDispatch = &sDefaultDispatch;

bool glxContextCurrent()
{
    // Asking GLX about its context when the process has no X connection
    // would fail, so EGL is asked first.
    if (epoxy_has_egl() && eglGetCurrentContext() != EGL_NO_CONTEXT)
    {
        return false;
    }
    return glXGetCurrentContext() != nullptr;
}
} // namespace

void XeGLDispatch::genFramebuffers(std::int32_t count, std::uint32_t* names)
{
    glGenFramebuffers(count, names);
}

void XeGLDispatch::deleteFramebuffers(std::int32_t count, const std::uint32_t* names)
{
    glDeleteFramebuffers(count, names);
}

void XeGLDispatch::bindFramebuffer(std::uint32_t target, std::uint32_t name)
{
    glBindFramebuffer(target, name);
}

void XeGLDispatch::framebufferTexture2D(std::uint32_t target, std::uint32_t attachment, std::uint32_t texTarget,
                                        std::uint32_t texture, std::int32_t level)
{
    glFramebufferTexture2D(target, attachment, texTarget, texture, level);
}

std::uint32_t XeGLDispatch::checkFramebufferStatus(std::uint32_t target)
{
    return glCheckFramebufferStatus(target);
}

void XeGLDispatch::drawBuffers(std::int32_t count, const std::uint32_t* buffers)
{
    glDrawBuffers(count, buffers);
}

void XeGLDispatch::drawBuffer(std::uint32_t buffer)
{
    glDrawBuffer(buffer);
}

void XeGLDispatch::readBuffer(std::uint32_t buffer)
{
    glReadBuffer(buffer);
}

void XeGLDispatch::clear(std::uint32_t mask)
{
    glClear(mask);
}

void XeGLDispatch::scissor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    glScissor(x, y, width, height);
}

void XeGLDispatch::texImage3D(std::uint32_t target, std::int32_t level, std::int32_t internalFormat,
                              std::int32_t width, std::int32_t height, std::int32_t depth, std::uint32_t format,
                              std::uint32_t type, const void* pixels)
{
    glTexImage3D(target, level, internalFormat, width, height, depth, 0, format, type, pixels);
}

void XeGLDispatch::texSubImage3D(std::uint32_t target, std::int32_t level, std::int32_t x, std::int32_t y,
                                 std::int32_t z, std::int32_t width, std::int32_t height, std::int32_t depth,
                                 std::uint32_t format, std::uint32_t type, const void* pixels)
{
    glTexSubImage3D(target, level, x, y, z, width, height, depth, format, type, pixels);
}

void XeGLDispatch::getTextureSubImage(std::uint32_t texture, std::int32_t level, std::int32_t x, std::int32_t y,
                                      std::int32_t z, std::int32_t width, std::int32_t height, std::int32_t depth,
                                      std::uint32_t format, std::uint32_t type, std::int32_t bufSize,
                                      void* pixels)
{
    glGetTextureSubImage(texture, level, x, y, z, width, height, depth, format, type, bufSize, pixels);
}

const unsigned char* XeGLDispatch::getString(std::uint32_t name)
{
    return glGetString(name);
}

const unsigned char* XeGLDispatch::getStringi(std::uint32_t name, std::uint32_t index)
{
    return glGetStringi(name, index);
}

void XeGLDispatch::getIntegerv(std::uint32_t name, std::int32_t* values)
{
    glGetIntegerv(name, values);
}

void XeGLDispatch::getFloatv(std::uint32_t name, float* values)
{
    glGetFloatv(name, values);
}

std::uint32_t XeGLDispatch::getError()
{
    return glGetError();
}

void XeGLDispatch::enable(std::uint32_t capability)
{
    glEnable(capability);
}

void XeGLDispatch::disable(std::uint32_t capability)
{
    glDisable(capability);
}

bool XeGLDispatch::isEnabled(std::uint32_t capability)
{
    return glIsEnabled(capability) == GL_TRUE;
}

void XeGLDispatch::depthFunc(std::uint32_t func)
{
    glDepthFunc(func);
}

void XeGLDispatch::depthMask(bool write)
{
    glDepthMask(write ? GL_TRUE : GL_FALSE);
}

void XeGLDispatch::hint(std::uint32_t target, std::uint32_t mode)
{
    glHint(target, mode);
}

void XeGLDispatch::finish()
{
    glFinish();
}

void XeGLDispatch::genBuffers(std::int32_t count, std::uint32_t* names)
{
    glGenBuffers(count, names);
}

void XeGLDispatch::deleteBuffers(std::int32_t count, const std::uint32_t* names)
{
    glDeleteBuffers(count, names);
}

void XeGLDispatch::bindBuffer(std::uint32_t target, std::uint32_t name)
{
    glBindBuffer(target, name);
}

void XeGLDispatch::bufferData(std::uint32_t target, std::intptr_t size, const void* data, std::uint32_t usage)
{
    glBufferData(target, size, data, usage);
}

void XeGLDispatch::bufferSubData(std::uint32_t target, std::intptr_t offset, std::intptr_t size, const void* data)
{
    glBufferSubData(target, offset, size, data);
}

void XeGLDispatch::enableVertexAttribArray(std::uint32_t index)
{
    glEnableVertexAttribArray(index);
}

void XeGLDispatch::disableVertexAttribArray(std::uint32_t index)
{
    glDisableVertexAttribArray(index);
}

void XeGLDispatch::vertexAttribPointer(std::uint32_t index, std::int32_t size, std::uint32_t type, bool normalized,
                                       std::int32_t stride, std::uintptr_t offset)
{
    glVertexAttribPointer(index, size, type, normalized ? GL_TRUE : GL_FALSE, stride,
                          reinterpret_cast<const void*>(offset));
}

void XeGLDispatch::vertexAttribIPointer(std::uint32_t index, std::int32_t size, std::uint32_t type,
                                        std::int32_t stride, std::uintptr_t offset)
{
    glVertexAttribIPointer(index, size, type, stride, reinterpret_cast<const void*>(offset));
}

void XeGLDispatch::drawArrays(std::uint32_t mode, std::int32_t first, std::int32_t count)
{
    glDrawArrays(mode, first, count);
}

void XeGLDispatch::drawRangeElements(std::uint32_t mode, std::uint32_t start, std::uint32_t end, std::int32_t count,
                                     std::uint32_t type, std::uintptr_t offset)
{
    glDrawRangeElements(mode, start, end, count, type, reinterpret_cast<const void*>(offset));
}

void XeGLDispatch::useProgram(std::uint32_t program)
{
    glUseProgram(program);
}

void XeGLDispatch::activeTexture(std::uint32_t unit)
{
    glActiveTexture(unit);
}

std::int32_t XeGLDispatch::getUniformLocation(std::uint32_t program, const char* name)
{
    return glGetUniformLocation(program, name);
}

void XeGLDispatch::uniform4f(std::int32_t location, float x, float y, float z, float w)
{
    glUniform4f(location, x, y, z, w);
}

void XeGLDispatch::uniformMatrix3fv(std::int32_t location, std::int32_t count, bool transpose, const float* values)
{
    glUniformMatrix3fv(location, count, transpose ? GL_TRUE : GL_FALSE, values);
}

void XeGLDispatch::uniformMatrix4fv(std::int32_t location, std::int32_t count, bool transpose, const float* values)
{
    glUniformMatrix4fv(location, count, transpose ? GL_TRUE : GL_FALSE, values);
}

void XeGLDispatch::lineWidth(float width)
{
    glLineWidth(width);
}

void XeGLDispatch::colorMask(bool red, bool green, bool blue, bool alpha)
{
    glColorMask(red, green, blue, alpha);
}

void XeGLDispatch::bindTexture(std::uint32_t target, std::uint32_t name)
{
    glBindTexture(target, name);
}

void XeGLDispatch::texParameteri(std::uint32_t target, std::uint32_t name, std::int32_t value)
{
    glTexParameteri(target, name, value);
}

void XeGLDispatch::texParameterf(std::uint32_t target, std::uint32_t name, float value)
{
    glTexParameterf(target, name, value);
}

void XeGLDispatch::genTextures(std::int32_t count, std::uint32_t* names)
{
    glGenTextures(count, names);
}

void XeGLDispatch::deleteTextures(std::int32_t count, const std::uint32_t* names)
{
    glDeleteTextures(count, names);
}

void XeGLDispatch::texImage2D(std::uint32_t target, std::int32_t level, std::int32_t internalFormat,
                              std::int32_t width, std::int32_t height, std::uint32_t format, std::uint32_t type,
                              const void* pixels)
{
    glTexImage2D(target, level, internalFormat, width, height, 0, format, type, pixels);
}

void XeGLDispatch::texSubImage2D(std::uint32_t target, std::int32_t level, std::int32_t x, std::int32_t y,
                                 std::int32_t width, std::int32_t height, std::uint32_t format, std::uint32_t type,
                                 const void* pixels)
{
    glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
}

void XeGLDispatch::compressedTexImage2D(std::uint32_t target, std::int32_t level, std::uint32_t format,
                                        std::int32_t width, std::int32_t height, std::int32_t size, const void* data)
{
    glCompressedTexImage2D(target, level, format, width, height, 0, size, data);
}

void XeGLDispatch::copyTexSubImage2D(std::uint32_t target, std::int32_t level, std::int32_t xOffset,
                                     std::int32_t yOffset, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t height)
{
    glCopyTexSubImage2D(target, level, xOffset, yOffset, x, y, width, height);
}

void XeGLDispatch::pixelStorei(std::uint32_t name, std::int32_t value)
{
    glPixelStorei(name, value);
}

void XeGLDispatch::texParameteriv(std::uint32_t target, std::uint32_t name, const std::int32_t* values)
{
    glTexParameteriv(target, name, values);
}

void XeGLDispatch::generateMipmap(std::uint32_t target)
{
    glGenerateMipmap(target);
}

void XeGLDispatch::flush()
{
    glFlush();
}

void* XeGLDispatch::fenceSync()
{
    return glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void XeGLDispatch::clientWaitSync(void* sync)
{
    glClientWaitSync(static_cast<GLsync>(sync), 0, GL_TIMEOUT_IGNORED);
}

void XeGLDispatch::waitSync(void* sync)
{
    glWaitSync(static_cast<GLsync>(sync), 0, GL_TIMEOUT_IGNORED);
}

void XeGLDispatch::deleteSync(void* sync)
{
    glDeleteSync(static_cast<GLsync>(sync));
}

void XeGLDispatch::getTexLevelParameteriv(std::uint32_t target, std::int32_t level, std::uint32_t name,
                                          std::int32_t* value)
{
    glGetTexLevelParameteriv(target, level, name, value);
}

void XeGLDispatch::getTexImage(std::uint32_t target, std::int32_t level, std::uint32_t format, std::uint32_t type,
                               void* pixels)
{
    glGetTexImage(target, level, format, type, pixels);
}

void XeGLDispatch::getCompressedTexImage(std::uint32_t target, std::int32_t level, void* pixels)
{
    glGetCompressedTexImage(target, level, pixels);
}

void XeGLDispatch::viewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    glViewport(x, y, width, height);
}

void XeGLDispatch::blendFunc(std::uint32_t source, std::uint32_t destination)
{
    glBlendFunc(source, destination);
}

void XeGLDispatch::blendFuncSeparate(std::uint32_t colorSource, std::uint32_t colorDestination,
                                     std::uint32_t alphaSource, std::uint32_t alphaDestination)
{
    glBlendFuncSeparate(colorSource, colorDestination, alphaSource, alphaDestination);
}

void XeGLDispatch::uniform1i(std::int32_t location, std::int32_t value)
{
    glUniform1i(location, value);
}

void XeGLDispatch::uniformfv(std::int32_t location, std::int32_t size, std::int32_t count, const float* values)
{
    switch (size)
    {
    case 2:
        glUniform2fv(location, count, values);
        break;
    case 3:
        glUniform3fv(location, count, values);
        break;
    case 4:
        glUniform4fv(location, count, values);
        break;
    default:
        break;
    }
}

std::int32_t XeGLDispatch::contextVersion()
{
    return epoxy_gl_version();
}

const char* XeGLDispatch::windowSystemExtensions()
{
    if (epoxy_has_egl())
    {
        EGLDisplay display = eglGetCurrentDisplay();
        if (display != EGL_NO_DISPLAY && eglGetCurrentContext() != EGL_NO_CONTEXT)
        {
            return eglQueryString(display, EGL_EXTENSIONS);
        }
    }
    if (glxContextCurrent())
    {
        Display* display = glXGetCurrentDisplay();
        if (display)
        {
            return glXQueryExtensionsString(display, DefaultScreen(display));
        }
    }
    return nullptr;
}

std::uint32_t XeGLDispatch::getGPUIDsAMD(std::uint32_t maxCount, std::uint32_t* ids)
{
    // The association calls exist only in GLX; without a GLX context there
    // is nothing to ask.
    if (!glxContextCurrent())
    {
        return 0;
    }
    Display* display = glXGetCurrentDisplay();
    if (!display || !epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_AMD_gpu_association"))
    {
        return 0;
    }
    return glXGetGPUIDsAMD(maxCount, ids);
}

std::uint32_t XeGLDispatch::rendererVideoMemoryMESA()
{
    if (!glxContextCurrent())
    {
        return 0;
    }
    Display* display = glXGetCurrentDisplay();
    if (!display || !epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_query_renderer"))
    {
        return 0;
    }
    unsigned int megabytes = 0;
    if (!glXQueryCurrentRendererIntegerMESA(GLX_RENDERER_VIDEO_MEMORY_MESA, &megabytes))
    {
        return 0;
    }
    return megabytes;
}

std::int32_t XeGLDispatch::getGPUInfoAMD(std::uint32_t id, std::int32_t property, std::uint32_t dataType,
                                         std::uint32_t size, void* data)
{
    if (!glxContextCurrent())
    {
        return -1;
    }
    Display* display = glXGetCurrentDisplay();
    if (!display || !epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_AMD_gpu_association"))
    {
        return -1;
    }
    return glXGetGPUInfoAMD(id, property, dataType, size, data);
}

XeGLDispatch& XeGLDispatch::get()
{
    return *sDispatch;
}

void XeGLDispatch::install(XeGLDispatch* dispatch)
{
    sDispatch = dispatch ? dispatch : &sDefaultDispatch;
}
